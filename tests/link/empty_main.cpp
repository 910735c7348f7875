// A program that uses nothing: linked with every object of one platform library, it shows
// that the library needs nothing beyond what it declares itself (see tests/CMakeLists.txt).
int main() { return 0; }
