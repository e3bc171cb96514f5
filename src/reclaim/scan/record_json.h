#pragma once
// The strict reader of the reclaim records: a missing or mistyped field throws
// RecordDecodeError naming the key. Numbers are integers as written (7.0 is
// refused) and dates whole seconds: the stored forms never hold anything else.
#include <nlohmann/json.hpp>

#include "platform/json_fields.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

[[noreturn]] inline void failRecordField(const char* key, platform::FieldFault) {
    throw RecordDecodeError("The record's \"" + std::string(key) + "\" is missing or has the wrong type.");
}

using RecordReader = platform::FieldReader<void (*)(const char*, platform::FieldFault)>;
inline const RecordReader kRecordFields{failRecordField};

inline constexpr platform::IsoFraction kRecordDates = platform::IsoFraction::rejected;

} // namespace orvel::reclaim
