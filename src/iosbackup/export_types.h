#pragma once
// The small values an export passes around: kinds and formats, the options of
// one run, its progress events, the stop flag, and what it answers.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/cancel_flag.h"
#include "platform/enum_text.h"
#include "platform/error.h"

namespace orvel::iosbackup {

// Declaration order is the order of a run.
enum class ExportKind { messages, contacts, notes, calendar, calls };
enum class MessagesFormat { html, csv, both };
enum class ContactsFormat { vcard, csv, both };
enum class NotesFormat { markdown, html };

std::span<const platform::EnumName<ExportKind>> enumNames(ExportKind);
std::span<const platform::EnumName<MessagesFormat>> enumNames(MessagesFormat);
std::span<const platform::EnumName<ContactsFormat>> enumNames(ContactsFormat);
std::span<const platform::EnumName<NotesFormat>> enumNames(NotesFormat);

// The user-facing name ("Call History" for calls).
std::string label(ExportKind kind);

struct ExportOptions {
    std::set<ExportKind> kinds;
    MessagesFormat messagesFormat = MessagesFormat::both;
    ContactsFormat contactsFormat = ContactsFormat::both;
    NotesFormat notesFormat = NotesFormat::markdown;
    std::string timeZone; // ICU zone id; empty is the system's zone
    platform::TimePoint now;
};

struct ExportProgress {
    std::optional<ExportKind> kind; // none in a run's closing event
    std::string message;
    double fraction = 0;
    bool operator==(const ExportProgress&) const = default;
};

// Set once, never cleared: a new export needs a new one.
class ExportCancellation {
public:
    void cancel() const { flag_.cancel(); }
    bool isCancelled() const { return flag_.isCancelled(); }
    const platform::CancelFlag& flag() const { return flag_; }

private:
    platform::CancelFlag flag_ = platform::CancelFlag::make();
};

// Thrown by whatever sees the stop flag set; the run catches it.
class ExportCancelled : public Error {
public:
    ExportCancelled() : Error("Stopped.") {}
};

struct ExportItemResult {
    ExportKind kind = ExportKind::messages;
    int64_t count = 0;
    int64_t groups = 0;
    std::vector<std::string> files; // in the order written
    std::optional<std::string> error;
    bool notInBackup = false;
    bool operator==(const ExportItemResult&) const = default;
};

struct ExportSummary {
    std::string outputFolder; // named even when removed because nothing was written
    std::vector<ExportItemResult> items;
    int64_t filesWritten = 0;
    int64_t bytesWritten = 0;
    std::map<std::string, int64_t> skipped;
    std::vector<std::string> notes;
    bool cancelled = false;
    bool operator==(const ExportSummary&) const = default;
};

struct ExportCounts {
    std::optional<int64_t> messages;
    std::optional<int64_t> conversations;
    std::optional<int64_t> contacts;
    std::optional<int64_t> notes;
    std::optional<int64_t> events;
    std::optional<int64_t> calls;

    std::optional<int64_t> count(ExportKind kind) const;
    // Takes every count `other` holds.
    void merge(const ExportCounts& other);
    bool operator==(const ExportCounts&) const = default;
};

} // namespace orvel::iosbackup
