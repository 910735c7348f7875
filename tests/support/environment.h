// Test support: changing the test process's own environment, on both systems.
#pragma once

#include <cstdlib>

inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  (void)_putenv_s(name, value);
#else
  (void)setenv(name, value, 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  (void)_putenv_s(name, "");  // an empty value removes the variable
#else
  (void)unsetenv(name);
#endif
}
