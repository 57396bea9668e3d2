// JSON output of every program: one library (nlohmann's, header-only) builds
// the values, so quoting, numbers and nesting are never done by hand.
//
// Keys keep the order they are set in (ordered_json): the man pages list
// them in that order, and a person reading the output sees them so.  Text
// that comes from outside (a path, a reply, a name in printer.conf) goes
// through json_text first: JSON strings are UTF-8, and the library refuses
// anything else.  Valid UTF-8 stays as it is ("josé" is "josé"); a byte
// that is not part of a valid sequence becomes the four characters \xHH,
// the escape of every other line the programs write.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// `bytes` as valid UTF-8: valid sequences as they are, every other byte as
// \xHH (so "jos\xE9" of a Latin-1 name reads jos\xE9).
std::string json_text(const std::string& bytes);

// The value on one line, and a line end.
std::string json_line(const Json& value);
