/*
 * Gives the export's enums their text forms and lets optional counts be looked up and combined.
 * The enumNames overloads hand out views of constant tables, while label supplies the separate
 * wording shown to users. ExportCounts keeps a missing value apart from a real zero.
 */
#include "iosbackup/export_types.h"

namespace orvel::iosbackup {

namespace {
constexpr platform::EnumName<ExportKind> kKinds[] = {{ExportKind::messages, "messages"},
                                                     {ExportKind::contacts, "contacts"},
                                                     {ExportKind::notes, "notes"},
                                                     {ExportKind::calendar, "calendar"},
                                                     {ExportKind::calls, "calls"}};
constexpr platform::EnumName<MessagesFormat> kMessages[] = {
    {MessagesFormat::html, "html"}, {MessagesFormat::csv, "csv"}, {MessagesFormat::both, "both"}};
constexpr platform::EnumName<ContactsFormat> kContacts[] = {
    {ContactsFormat::vcard, "vcard"}, {ContactsFormat::csv, "csv"}, {ContactsFormat::both, "both"}};
constexpr platform::EnumName<NotesFormat> kNotes[] = {{NotesFormat::markdown, "markdown"}, {NotesFormat::html, "html"}};
} // namespace

// The argument's value is ignored; its type alone picks the overload. The span stays valid because
// the table is static.
std::span<const platform::EnumName<ExportKind>> enumNames(ExportKind) {
    return kKinds;
}
std::span<const platform::EnumName<MessagesFormat>> enumNames(MessagesFormat) {
    return kMessages;
}
std::span<const platform::EnumName<ContactsFormat>> enumNames(ContactsFormat) {
    return kContacts;
}
std::span<const platform::EnumName<NotesFormat>> enumNames(NotesFormat) {
    return kNotes;
}

std::string label(ExportKind kind) {
    switch (kind) {
    case ExportKind::messages: return "Messages";
    case ExportKind::contacts: return "Contacts";
    case ExportKind::notes: return "Notes";
    case ExportKind::calendar: return "Calendar";
    case ExportKind::calls: return "Call History";
    }
    return {};
}

// The conversations count belongs to no kind, so it cannot be asked for here.
std::optional<int64_t> ExportCounts::count(ExportKind kind) const {
    switch (kind) {
    case ExportKind::messages: return messages;
    case ExportKind::contacts: return contacts;
    case ExportKind::notes: return notes;
    case ExportKind::calendar: return events;
    case ExportKind::calls: return calls;
    }
    return std::nullopt;
}

// Tests whether the other side has a count, not whether it is above zero: messages 5 merged with 0
// becomes 0, but merged with none stays 5. A field added to the struct must be paired here too, or
// merging drops it.
void ExportCounts::merge(const ExportCounts& other) {
    for (auto [mine, theirs] : {std::pair{&messages, &other.messages}, std::pair{&conversations, &other.conversations},
                                std::pair{&contacts, &other.contacts}, std::pair{&notes, &other.notes},
                                std::pair{&events, &other.events}, std::pair{&calls, &other.calls}})
        if (*theirs) *mine = *theirs;
}

} // namespace orvel::iosbackup
