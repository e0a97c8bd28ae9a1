// An executable that only carries a version block, for reading it back in the tests.
int main() {
    return 0;
}
