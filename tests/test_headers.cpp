// The object that carries the tests' precompiled headers (see
// tests/CMakeLists.txt); it holds no code of its own.
