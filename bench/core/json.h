// JSON documents of the bench: built as nlohmann-json values with their keys
// in insertion order, written in the bench's own layout.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// Two-space indents, one member or element per line, except that a list of
// numbers stays on one line; floating-point numbers with 17 significant
// digits, non-finite ones as null; bytes outside printable ASCII as \u00XX,
// so any bytes a module holds give valid JSON (the library's own writer
// would stop on text that is not UTF-8).
std::string jsonText(const Json& value);
