#pragma once

namespace kelmo {

// The whole program: the single-instance guard, then the application titled "KELMO", the
// main window, the hidden settings dialog and the event loop. Files named on the command line
// are patched as one batch once the window shows; a second start hands its files to the
// running window over a local socket and ends.
class Application {
public:
    // Returns 0, also for a second start, which ends before anything is shown or read; 1 when
    // a second start could not hand its files over.
    static int run(int& argc, char** argv);
};

}  // namespace kelmo
