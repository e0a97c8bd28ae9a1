#pragma once

namespace kelmo {

// The whole program: the command line (CommandLine.h), the single-instance guard, then the
// application titled "KELMO", the main window, the hidden settings dialog and the event loop.
// Files named on the command line are patched as one batch once the window shows; a second
// start hands its files to the running window over a local socket and ends, and a second
// start without files asks the running window to come to the front.
class Application {
public:
    // Returns 0, also for --help, --version and a second start, which end before anything is
    // shown or read; 1 when a second start could not reach the running window; 2 for a wrong
    // command line.
    static int run(int argc, char** argv);
};

}  // namespace kelmo
