#pragma once
// Key material and passwords: one owner, never copied implicitly, zeroed when
// destroyed, moved from or wiped.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvel::platform {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t size) : bytes_(size) {}
    SecretBytes(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
    static SecretBytes fromText(std::string_view text) {
        return SecretBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    ~SecretBytes() { wipe(); }
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes clone() const { return SecretBytes(bytes_.data(), bytes_.size()); }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    // Overwrites every byte with zero and forgets them.
    void wipe();
    bool operator==(const SecretBytes& other) const { return bytes_ == other.bytes_; }

private:
    // Never resized after construction, so no stale copy is left by a reallocation.
    std::vector<uint8_t> bytes_;
};

} // namespace orvel::platform
