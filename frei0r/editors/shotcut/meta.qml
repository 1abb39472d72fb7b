// The Vorlant frei0r plugin in Shotcut's list of video filters. Its
// properties are the plugin's parameters by name; Accumulation can be
// animated with keyframes.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("Vorlant")
    keywords: qsTr('echo trails accumulation feedback', 'search keywords for the Vorlant video filter') + ' vorlant'
    mlt_service: "frei0r.vorlant"
    objectName: "vorlant"
    qml: "ui.qml"

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['Accumulation']
        parameters: [
            Parameter {
                name: qsTr('Accumulation')
                property: 'Accumulation'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
