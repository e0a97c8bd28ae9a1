#pragma once

namespace kelmo {

// The whole program: the single-instance guard, then the application titled "KELMO", the
// main window, the hidden settings dialog and the event loop.
class Application {
public:
    // Always returns 0, also for a second start, which ends before anything is shown or read.
    static int run(int& argc, char** argv);
};

}  // namespace kelmo
