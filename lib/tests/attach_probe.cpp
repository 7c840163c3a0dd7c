// Linked against libkslib.so, so that the library attaches before main and detaches after it: the attach
// tests run it with the environment of each case.
#include <cstdio>

int main() {
    std::puts("attached");
    return 0;
}
