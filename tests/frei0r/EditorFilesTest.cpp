// The editors' descriptions of the plugin (Kdenlive's effect description,
// Shotcut's panel) against the plugin and the module: every menu lists the
// module's entries in order, shown as the module's menu texts, stored as
// the plugin's own spellings, and the descriptions' defaults are the
// plugin's.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"
#include "tests/frei0r/PluginFixture.h"

namespace {

using namespace frei0rtest;

// (shown, stored) pairs of one menu.
using Menu = std::vector<std::pair<std::string, std::string>>;

// A file that can't be opened gives an empty string and no error, which is why the tests assert
// that the text isn't empty before searching it.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Empty parts in the middle are kept, but a trailing separator adds none: "a;;b" gives three
// parts, "a;b;" gives two, and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Kdenlive: <parameter type="list" name="N" default="D" paramlist="a;b">
// <paramlistdisplay>A,B</paramlistdisplay>.
Menu KdenliveMenu(const std::string& xml, const std::string& name, std::string* fallback) {
    // The name goes into the pattern unescaped, so it must hold no regex characters. Attribute
    // order and spacing are fixed too: a parameter written in another order isn't found.
    const std::regex list("<parameter type=\"list\" name=\"" + name +
                          "\" default=\"([^\"]*)\" paramlist=\"([^\"]*)\">\\s*"
                          "<paramlistdisplay>([^<]*)</paramlistdisplay>");
    std::smatch m;
    // Without a match the menu is empty and *fallback keeps its old value; the caller then fails
    // when it compares the menu with the module's.
    if (!std::regex_search(xml, m, list)) return {};
    *fallback = m[1];
    const std::vector<std::string> stored = Split(m[2], ';');
    const std::vector<std::string> shown = Split(m[3], ',');
    Menu menu;
    for (std::size_t i = 0; i < stored.size() && i < shown.size(); ++i) {
        menu.emplace_back(shown[i], stored[i]);
    }
    // Pairing stops at the shorter list, which could hide a surplus entry. The extra row makes the
    // menus unequal: three stored and two shown values give two pairs and this row.
    if (stored.size() != shown.size()) menu.emplace_back("(count differs)", "");
    return menu;
}

// Shotcut: ListModel { id: <id> ListElement { text: 'A'; value: 'a' } ... }.
Menu ShotcutMenu(const std::string& qml, const std::string& id) {
    const std::size_t start = qml.find("id: " + id);
    if (start == std::string::npos) return {};
    // The closing brace is recognised by its indentation of twelve spaces, so that the entries of
    // a later model aren't taken into this one. If no such line follows, end is npos and substr
    // runs to the end of the text.
    const std::size_t end = qml.find("\n            }", start);  // the model's closing brace
    const std::string model = qml.substr(start, end - start);
    // Only entries on this exact one-line form are collected; one written otherwise is skipped and
    // shows up as a difference from the module's menu.
    const std::regex element("ListElement \\{ text: '([^']*)'; value: '([^']*)' \\}");
    Menu menu;
    for (auto it = std::sregex_iterator(model.begin(), model.end(), element);
         it != std::sregex_iterator(); ++it) {
        menu.emplace_back((*it)[1], (*it)[2]);
    }
    return menu;
}

// Adds the expected side of the comparisons to the plugin fixture: each menu is worked out from
// the module and the plugin at run time, so no list of entries is repeated here.
class EditorFiles : public Plugin {
protected:
    // The module's entries of a popup, separators left out, as (menu text,
    // the plugin's spelling).
    Menu ModuleMenu(const std::string& control) {
        refhost::Session session(refhost::DefaultModulePath());
        auto effect = session.NewInstance();
        const PF_ParamDef& def = effect->Control(refhost::RequireControl(*effect, control));
        f0r_instance_t instance = Make();
        Menu menu;
        for (const std::string& text : refhost::PopupEntries(def)) {
            if (text.empty()) continue;
            // The plugin is given the module's menu text and asked for the value back, which
            // yields its own spelling of that entry. Each answer is copied into the menu before
            // the next SetText on the same instance.
            lib_.SetText(instance, IndexOf(control), text.c_str());
            menu.emplace_back(text, lib_.GetText(instance, IndexOf(control)));
        }
        return menu;
    }

    // Any name other than the first two falls through to kClearTo, so pass only the three menu
    // controls; Accumulation is addressed by its own index.
    static int IndexOf(const std::string& control) {
        return control == "Instance" ? kInstance : control == "Transfer" ? kTransfer : kClearTo;
    }
};

TEST_F(EditorFiles, KdenliveListsAreTheModulesMenusInThePluginsSpellings) {
    const std::string xml = ReadText(VORLANT_EDITORS_DIR "/kdenlive/frei0r_vorlant.xml");
    ASSERT_FALSE(xml.empty());
    EXPECT_NE(xml.find("tag=\"frei0r.vorlant\""), std::string::npos);
    // This instance is never set, so it still reports the defaults. ModuleMenu changes values only
    // on an instance it makes itself.
    f0r_instance_t fresh = Make();
    for (const char* control : {"Instance", "Transfer", "Clear To"}) {
        std::string fallback;
        // This call also fills fallback, so it has to come before the check of the default below.
        EXPECT_EQ(KdenliveMenu(xml, control, &fallback), ModuleMenu(control)) << control;
        EXPECT_EQ(fallback, lib_.GetText(fresh, IndexOf(control))) << control;
    }
    // Accumulation: a keyframable percentage of the plugin's 0 to 1, at the
    // plugin's default.
    const std::regex amount("<parameter type=\"animated\" name=\"Accumulation\" default=\"([^\"]*)\" "
                            "min=\"0\" max=\"100\" factor=\"100\" suffix=\"%\">");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, amount));
    // The default is compared on the plugin's scale of 0 to 1 although min and max are
    // percentages, so a half is written as 0.5 and not as 50.
    EXPECT_EQ(std::stod(m[1]), lib_.GetAmount(fresh, kAccumulation));
    EXPECT_NE(xml.find("name=\"Buffer\" default=\"\""), std::string::npos);
}

TEST_F(EditorFiles, ShotcutMenusAreTheModulesMenusInThePluginsSpellings) {
    const std::string qml = ReadText(VORLANT_EDITORS_DIR "/shotcut/ui.qml");
    ASSERT_FALSE(qml.empty());
    // Pairs each control's name, as the module and plugin helpers take it, with the id of the
    // ListModel that holds its entries in the panel.
    const struct {
        const char* control;
        const char* model;
    } menus[] = {{"Instance", "instanceModel"},
                 {"Transfer", "transferModel"},
                 {"Clear To", "clearModel"}};
    for (const auto& menu : menus) {
        EXPECT_EQ(ShotcutMenu(qml, menu.model), ModuleMenu(menu.control)) << menu.control;
    }
    // A new filter starts at the plugin's defaults.
    f0r_instance_t fresh = Make();
    for (const char* control : {"Instance", "Transfer", "Clear To"}) {
        // The statement is searched for as literal text, so quotes, the space after the comma and
        // the semicolon must match the panel's source exactly.
        const std::string set = std::string("filter.set('") + control + "', '" +
                                lib_.GetText(fresh, IndexOf(control)) + "');";
        EXPECT_NE(qml.find(set), std::string::npos) << set;
    }
    // The panel's text and the plugin's value are each checked against 0.5, which ties them to one
    // another; a changed default needs both lines and the panel updated together.
    EXPECT_NE(qml.find("filter.set(paramAccumulation, 0.5);"), std::string::npos);
    EXPECT_EQ(lib_.GetAmount(fresh, kAccumulation), 0.5);
    const std::string meta = ReadText(VORLANT_EDITORS_DIR "/shotcut/meta.qml");
    EXPECT_NE(meta.find("mlt_service: \"frei0r.vorlant\""), std::string::npos);
    EXPECT_NE(meta.find("property: 'Accumulation'"), std::string::npos);
}

}  // namespace
