#include "gui/Application.h"

int main(int argc, char** argv) {
    return kelmo::Application::run(argc, argv);
}
