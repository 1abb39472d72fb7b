// What the filters should show, rendered by the reference host from the
// same pictures: each filter an effect instance of one session per trail
// buffer name, rendered in OBS's order, its trail frame counting from 0 at
// each restart. The premultiplied pictures are converted to straight alpha
// and back with the real-number formulas (round(c x 255 / a),
// round(c x a / 255)), independently of the filter's integer code.
#ifndef VORLANT_TESTS_OBS_REFERENCE_H
#define VORLANT_TESTS_OBS_REFERENCE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "refhost/session/Session.h"
#include "refhost/world/World.h"

namespace obstest {

// A filter's settings, as stored spellings.
struct FilterSetup {
    std::string instance = "paste";
    std::string transfer = "blend";
    double accumulation = 75.0;
    std::string clear_to = "transparent";
    std::string buffer;
};

class Reference {
public:
    explicit Reference(std::string module_path);
    ~Reference();

    // A filter, rendered after the ones added before it; returns its number.
    int AddFilter(const FilterSetup& setup);

    // The filter's output for a premultiplied RGBA picture of the frame
    // size, as premultiplied RGBA; restart starts its trail over.
    std::vector<std::uint8_t> Render(int filter, const std::vector<std::uint8_t>& picture,
                                     bool restart);

private:
    struct Filter {
        refhost::Session* session;
        std::unique_ptr<refhost::EffectInstance> instance;
        A_long frame = 0;
        bool started = false;
    };
    std::string module_path_;
    std::map<std::string, std::unique_ptr<refhost::Session>> sessions_;
    std::vector<Filter> filters_;
    refhost::OwnedWorld input_;
    refhost::OwnedWorld output_;
};

}  // namespace obstest

#endif
