#pragma once
// The one include of toml++ for the server and the command-line client.
//
// toml++'s internal assertions are off in every build, as they already are in release builds.
// Version 3.3 asserts that a table header such as "[=" or "[\" starts with a key, although its
// parser refuses such a header with a syntax error when the assertion is not there; with the
// assertion a bad configuration or definition file would abort a build that keeps assertions
// (the sanitizer and fuzz builds) instead of being reported as not valid TOML.
#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_assert(true)
#endif
#include <toml++/toml.h>
