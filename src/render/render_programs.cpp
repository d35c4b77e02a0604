#include "render/render_programs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine_install.h"
#include "render/render_machine.h"
#include "sinks/sinks.h"
#include "sinks/synth/synth_programs.h"

namespace {

// Song time after which the list is given as it stands.
constexpr double PROGRAMS_LIMIT_SECONDS = 3'600;

struct ProgramsDone {};

// Every line's messages, as the synth's modules would take them; each new
// program is printed at once, so a reader can act before the run ends.
class ProgramSink : public MidiSink {
public:
    ProgramSink() { synth_programs_reset(watch); }
    void take(const MidiMessage& m) override {
        const size_t before = watch.programs.size();
        synth_programs_take(watch, m);
        for (size_t i = before; i < watch.programs.size(); ++i) {
            std::string item = synth_programs_json({watch.programs[i]});
            // "[\n  {...}]" -> "{...}"
            std::printf("%s\n", item.substr(4, item.size() - 5).c_str());
        }
        if (watch.programs.size() != before) std::fflush(stdout);
    }
    SynthProgramWatch watch;
};

void stop_at_second_start(RenderMachine& m) {
    // A song that starts again (-R) selects nothing new.
    if (m.clock.starts.size() >= 2) throw ProgramsDone{};
}

}  // namespace

int render_programs_main(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--programs") == 0 || std::strcmp(argv[i], "--json") == 0) continue;
        if (std::strncmp(argv[i], "--", 2) == 0) {
            std::fprintf(stderr, "quelp-render: unknown option %s\n", argv[i]);
            words.clear();
            break;
        }
        words.emplace_back(argv[i]);
    }
    if (words.empty() || words.back()[0] == '-') {
        std::fputs("usage: quelp-render --programs [PLAYER OPTIONS] FILE\n"
                   "Try 'quelp-render --help' for more information.\n",
                   stderr);
        return 1;
    }
    // The player's own messages belong to the real run.
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    (void)null;
    RenderMachine m;
    render_machine_setup(m, words);
    ProgramSink programs;
    render_machine_lines_to(m, &programs);
    m.watch_song = true;
    m.on_tick = stop_at_second_start;
    m.time_limit = static_cast<MachineTime>(PROGRAMS_LIMIT_SECONDS * static_cast<double>(TIME_UNITS_PER_SECOND));
    bool stalled = false;
    int code = 0;
    try {
        code = render_machine_run(m, words, nullptr, &stalled);
    } catch (const ProgramsDone&) {
        code = 0;
    }
    const bool started = !m.clock.starts.empty();
    std::printf("{\"end\": true, \"complete\": %s}\n", started && !stalled ? "true" : "false");
    std::fflush(stdout);
    machine_install(nullptr);
    return started ? 0 : code;
}
