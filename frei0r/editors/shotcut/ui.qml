// The Vorlant filter's panel in Shotcut: Instance, Transfer and Clear To as
// menus whose values are the plugin's spellings and whose entries are the
// module's menu texts, Accumulation as a percentage with keyframes, and
// the Buffer name.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    id: root

    property string paramAccumulation: 'Accumulation'
    property var defaultParameters: ['Instance', 'Transfer', paramAccumulation, 'Clear To', 'Buffer']
    property bool blockUpdate: true
    property double startValue: 0.5
    property double middleValue: 0.5
    property double endValue: 0.5

    function getPosition() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    function selectValue(combo, model, value) {
        for (var i = 0; i < model.count; ++i) {
            if (model.get(i).value === value) {
                combo.currentIndex = i;
                return;
            }
        }
        combo.currentIndex = -1;
    }

    function setControls() {
        var position = getPosition();
        blockUpdate = true;
        selectValue(instanceCombo, instanceModel, filter.get('Instance'));
        selectValue(transferCombo, transferModel, filter.get('Transfer'));
        selectValue(clearCombo, clearModel, filter.get('Clear To'));
        bufferField.text = filter.get('Buffer');
        accumulationSlider.value = filter.getDouble(paramAccumulation, position) * 100;
        accumulationKeyframes.checked = filter.keyframeCount(paramAccumulation) > 0 && filter.animateIn <= 0 && filter.animateOut <= 0;
        blockUpdate = false;
        accumulationSlider.enabled = position <= 0 || (position >= (filter.animateIn - 1) && position <= (filter.duration - filter.animateOut)) || position >= (filter.duration - 1);
    }

    function updateFilter(position) {
        if (blockUpdate)
            return;
        var value = accumulationSlider.value / 100;
        if (position !== null) {
            if (position <= 0 && filter.animateIn > 0)
                startValue = value;
            else if (position >= filter.duration - 1 && filter.animateOut > 0)
                endValue = value;
            else
                middleValue = value;
        }
        if (filter.animateIn > 0 || filter.animateOut > 0) {
            filter.resetProperty(paramAccumulation);
            accumulationKeyframes.checked = false;
            if (filter.animateIn > 0) {
                filter.set(paramAccumulation, startValue, 0);
                filter.set(paramAccumulation, middleValue, filter.animateIn - 1);
            }
            if (filter.animateOut > 0) {
                filter.set(paramAccumulation, middleValue, filter.duration - filter.animateOut);
                filter.set(paramAccumulation, endValue, filter.duration - 1);
            }
        } else if (!accumulationKeyframes.checked) {
            filter.resetProperty(paramAccumulation);
            filter.set(paramAccumulation, middleValue);
        } else if (position !== null) {
            filter.set(paramAccumulation, value, position);
        }
    }

    width: 350
    height: 220
    Component.onCompleted: {
        if (filter.isNew) {
            // The plugin's defaults, which are vorlant render's.
            filter.set('Instance', 'paste');
            filter.set('Transfer', 'blend');
            filter.set(paramAccumulation, 0.5);
            filter.set('Clear To', 'current');
            filter.set('Buffer', '');
            filter.savePreset(defaultParameters);
        } else {
            middleValue = filter.getDouble(paramAccumulation, filter.animateIn);
            if (filter.animateIn > 0)
                startValue = filter.getDouble(paramAccumulation, 0);
            if (filter.animateOut > 0)
                endValue = filter.getDouble(paramAccumulation, filter.duration - 1);
        }
        setControls();
        // One line in Shotcut's log: the panel is up, with what it shows.
        console.info('Vorlant panel: Instance ' + instanceCombo.currentText + ', Transfer ' + transferCombo.currentText + ', Accumulation ' + accumulationSlider.value + ' %, Clear To ' + clearCombo.currentText + ", Buffer '" + bufferField.text + "'");
    }

    GridLayout {
        columns: 4
        anchors.fill: parent
        anchors.margins: 8

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            Layout.columnSpan: 3
            parameters: defaultParameters
            onBeforePresetLoaded: filter.resetProperty(paramAccumulation)
            onPresetSelected: {
                setControls();
                middleValue = filter.getDouble(paramAccumulation, filter.animateIn);
            }
        }

        Label {
            text: qsTr('Instance')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: instanceCombo

            Layout.columnSpan: 3
            implicitWidth: 220
            textRole: 'text'
            onActivated: filter.set('Instance', instanceModel.get(currentIndex).value)

            model: ListModel {
                id: instanceModel

                ListElement { text: 'Copy'; value: 'copy' }
                ListElement { text: 'Paste'; value: 'paste' }
            }
        }

        Label {
            text: qsTr('Transfer')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: transferCombo

            Layout.columnSpan: 3
            implicitWidth: 220
            textRole: 'text'
            onActivated: filter.set('Transfer', transferModel.get(currentIndex).value)

            model: ListModel {
                id: transferModel

                ListElement { text: 'Blend'; value: 'blend' }
                ListElement { text: 'Composite Over'; value: 'composite-over' }
                ListElement { text: 'Composite Under'; value: 'composite-under' }
                ListElement { text: 'Screen'; value: 'screen' }
                ListElement { text: 'Add'; value: 'add' }
                ListElement { text: 'Soft Light'; value: 'soft-light' }
                ListElement { text: 'Hard Light'; value: 'hard-light' }
                ListElement { text: 'Lighten'; value: 'lighten' }
                ListElement { text: 'Darken'; value: 'darken' }
                ListElement { text: 'Multiply'; value: 'multiply' }
                ListElement { text: 'Difference'; value: 'difference' }
                ListElement { text: 'Color'; value: 'color' }
                ListElement { text: 'Overlay'; value: 'overlay' }
                ListElement { text: 'Luminosity'; value: 'luminosity' }
                ListElement { text: 'Blend - Classic'; value: 'blend-classic' }
                ListElement { text: 'Composite Over - Classic'; value: 'composite-over-classic' }
                ListElement { text: 'Composite Under - Classic'; value: 'composite-under-classic' }
            }
        }

        Label {
            text: qsTr('Accumulation')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: accumulationSlider

            minimumValue: 0
            maximumValue: 100
            decimals: 1
            suffix: ' %'
            onValueChanged: updateFilter(getPosition())
        }

        Shotcut.UndoButton {
            onClicked: accumulationSlider.value = 50
        }

        Shotcut.KeyframesButton {
            id: accumulationKeyframes

            onToggled: {
                var value = accumulationSlider.value / 100;
                if (checked) {
                    blockUpdate = true;
                    filter.clearSimpleAnimation(paramAccumulation);
                    blockUpdate = false;
                    filter.set(paramAccumulation, value, getPosition());
                } else {
                    filter.resetProperty(paramAccumulation);
                    filter.set(paramAccumulation, value);
                }
            }
        }

        Label {
            text: qsTr('Clear To')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: clearCombo

            Layout.columnSpan: 3
            implicitWidth: 220
            textRole: 'text'
            onActivated: filter.set('Clear To', clearModel.get(currentIndex).value)

            model: ListModel {
                id: clearModel

                ListElement { text: 'Transparent'; value: 'transparent' }
                ListElement { text: 'Current Frame'; value: 'current' }
            }
        }

        Label {
            text: qsTr('Buffer')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: bufferField

            Layout.columnSpan: 3
            implicitWidth: 220
            placeholderText: qsTr('shared')
            onEditingFinished: filter.set('Buffer', text)
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateFilter(null);
        }

        function onOutChanged() {
            updateFilter(null);
        }

        function onAnimateInChanged() {
            updateFilter(null);
        }

        function onAnimateOutChanged() {
            updateFilter(null);
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
