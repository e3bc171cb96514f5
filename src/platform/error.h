#pragma once
// The one base of every error Orvel throws. Each error carries its fixed
// English sentence as what(); callers that branch use the subtype's case.
#include <stdexcept>
#include <string>

namespace orvel {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace orvel
