#include "app/AppStart.h"

int main(int argc, char** argv) {
    return kelmo::RunProgram(argc, argv);
}
