#include "core/system/Environment.h"
#include "gui/Application.h"

int main(int argc, char** argv) {
    // Before Qt loads its plugins and the system libraries it asks for by name.
    kelmo::RestrictLibrarySearch();
    return kelmo::Application::run(argc, argv);
}
