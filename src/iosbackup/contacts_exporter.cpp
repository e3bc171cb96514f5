/*
 * Reads the address book database of a backup and writes its people as vCards, as CSV or as both.
 * exportKind loads people, address parts and photos into maps keyed by record or multi-value ID,
 * then makeCard joins them into one vCard and one CSV row per person. Nothing is written until all
 * people have been handled, so the output is held in memory meanwhile. Photos are optional: a
 * photo database that is absent or fails to load leaves the cards without pictures. counts gives a
 * quick number without building cards.
 */
#include <openssl/evp.h>

#include <algorithm>

#include "iosbackup/app_database.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/exporters.h"
#include "platform/text.h"

namespace orvel::iosbackup::ContactsExporter {

namespace {

constexpr const char* kDomain = "HomeDomain";
constexpr const char* kBook = "Library/AddressBook/AddressBook.sqlitedb";
constexpr const char* kImages = "Library/AddressBook/AddressBookImages.sqlitedb";
// One MiB, applied in the SQL, so larger images are never fetched. A contact whose full-size
// picture is over the limit can still get its thumbnail.
constexpr int64_t kMaxPhotoBytes = 1'048'576;

struct Multi {
    // For a postal address this is the key into AddressParts; the address text is not taken from
    // value.
    int64_t uid = 0;
    // Decides how makeCard treats the entry: 3 phone, 4 email, 5 postal address, 22 website;
    // others give no line.
    int64_t property = 0;
    std::optional<std::string> label;
    std::optional<std::string> value;
};

struct Person {
    int64_t id = 0;
    // An empty string means the field is absent; the texts are trimmed when read.
    std::string first, last, middle, prefix, suffix, nickname, organization, department, jobTitle, note;
    std::optional<AppleDates::CivilDate> birthday;
    std::vector<Multi> values;
};

// Names are lower case because labelValue lowers the label before comparing. A value may hold two
// types, as "homefax" does with "HOME,FAX".
const std::pair<const char*, const char*> kLabels[] = {
    {"mobile", "CELL"},      {"iphone", "CELL"},      {"home", "HOME"},   {"work", "WORK"},  {"main", "PREF"},
    {"homefax", "HOME,FAX"}, {"workfax", "WORK,FAX"}, {"pager", "PAGER"}, {"other", "OTHER"}};

std::optional<std::string> labelValue(const std::optional<std::string>& label) {
    // A stored "_$!<Mobile>!$_" is unwrapped to "Mobile", lowered to "mobile" and found as "CELL".
    // A custom label finds nothing, and typeParam then picks the default.
    const std::string key = platform::Text::lowercased(cleanLabel(label));
    for (const auto& [name, value] : kLabels)
        if (key == name) return std::string(value);
    return std::nullopt;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so replacing a backslash with two does not match
    // its own output forever. The searched text must not be empty.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the zero byte that
    // EVP_EncodeBlock appends: 5 bytes need 8 + 1 = 9. The resize below drops that zero. The
    // result has no line breaks; fold adds them.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string labelled(const std::optional<std::string>& label, const std::string& value) {
    // Used for the CSV columns, where the label is readable text, as in "Home: value", rather than
    // a vCard type.
    const std::string clean = cleanLabel(label);
    return clean.empty() ? value : clean + ": " + value;
}

std::string joinParts(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

void fillPhotos(SQLiteDB& db, const char* table, std::map<int64_t, std::string>& photos, bool replace) {
    if (!db.hasTable(table)) return;
    try {
        // A table name cannot be bound as a parameter, so it is joined into the SQL; callers must
        // pass fixed names only.
        db.query(std::string("SELECT record_id AS id, data FROM ") + table + " WHERE length(data) <= ?",
                 {kMaxPhotoBytes}, {}, [&](const SQLRow& r) {
                     auto id = r.integer("id");
                     auto data = r.blob("data");
                     // A picture in an unrecognised format is skipped as if it were absent, which
                     // leaves room for the thumbnail.
                     if (!id || !data || !imageType(*data)) return;
                     // With replace set, a later row for the same person wins; without it, the
                     // first picture found stays.
                     if (replace || !photos.count(*id)) photos[*id] = std::move(*data);
                 });
    } catch (const ExportCancelled&) {
        // Cancellation must get past the handler below, which drops other errors and keeps the
        // photos read so far.
        throw;
    } catch (const std::exception&) {}
}

} // namespace

std::string vcardEscape(const std::string& text) {
    // Backslashes go first, or the ones added by the later steps would be doubled. CRLF goes
    // before lone CR and LF, so that one line break gives one "\n" and not two.
    std::string out = replaceAll(text, "\\", "\\\\");
    out = replaceAll(out, "\r\n", "\\n");
    out = replaceAll(out, "\r", "\\n");
    out = replaceAll(out, "\n", "\\n");
    out = replaceAll(out, ";", "\\;");
    return replaceAll(out, ",", "\\,");
}

std::string cleanLabel(const std::optional<std::string>& label) {
    if (!label || label->empty()) return {};
    std::string text = *label;
    // The wrapper is four characters on each side, so "_$!<Home>!$_" has 12 and yields the 4 in
    // the middle. An empty wrapper of exactly 8 stays as it is. The grapheme count also leaves it
    // whole when only a combining mark stands between the two halves.
    if (text.size() > 8 && text.starts_with("_$!<") && text.ends_with(">!$_") &&
        platform::Text::graphemeCount(text) > 8)
        text = text.substr(4, text.size() - 8);
    return platform::Text::trimmed(text, false);
}

std::string typeParam(const std::optional<std::string>& label, Prop prop) {
    const auto found = labelValue(label);
    switch (prop) {
    case Prop::phone:
        if (!found) return ";TYPE=VOICE";
        // Plain home and work numbers are marked as voice. "HOME,FAX" is not equal to "HOME", so
        // fax numbers do not get VOICE.
        if (*found == "HOME" || *found == "WORK") return ";TYPE=" + *found + ",VOICE";
        return ";TYPE=" + *found;
    // "other" adds nothing for an email and is dropped, while phones, addresses and websites keep
    // OTHER.
    case Prop::email: return found && *found != "OTHER" ? ";TYPE=INTERNET," + *found : ";TYPE=INTERNET";
    case Prop::address:
    case Prop::url: return found ? ";TYPE=" + *found : std::string();
    }
    return {};
}

std::optional<std::string> imageType(std::string_view bytes) {
    // The casts matter: where char is signed, a raw 0xFF byte would compare as -1 and never match.
    if (bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8)
        return "JPEG";
    // The hex escape ends after 89 because "P" is not a hex digit, so the literal is the four
    // bytes that open a PNG file.
    if (bytes.size() >= 8 && bytes.substr(0, 4) == "\x89PNG") return "PNG";
    return std::nullopt;
}

std::string fold(const std::string& line) {
    // Checked once up front so that a photo line, which can pass a million characters, skips the
    // costly grapheme search.
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    std::string out;
    size_t octets = 0;
    bool firstLine = true;
    for (size_t i = 0; i < line.size();) {
        // One user-perceived character at a time, never split (a photo line is ASCII: one byte each).
        size_t size = 1;
        if (!ascii) {
            // The 256-byte window keeps the search from rescanning the rest of a long line at each
            // step. A size of zero is raised to one so that the loop always moves on.
            size = platform::Text::truncateGraphemes(std::string_view(line).substr(i, 256), 1).size();
            if (size == 0) size = 1;
        }
        // A continuation starts with a space that counts towards the 75 octets, so it has room for
        // 74 more. An ASCII line of 200 bytes is split into 75, 74 and 51.
        if (octets + size > (firstLine ? 75u : 74u) && (firstLine || octets > 0)) {
            out += "\r\n ";
            firstLine = false;
            octets = 0;
        }
        out.append(line, i, size);
        octets += size;
        i += size;
    }
    return out;
}

std::map<int64_t, std::string> loadPhotos(const BackupSession& session, platform::CancelFlag cancel) {
    std::map<int64_t, std::string> photos;
    std::unique_ptr<SQLiteDB> db;
    try {
        db = AppDatabase::load(session, kDomain, kImages, cancel);
    } catch (const std::exception&) {
        // Photos are an extra, so a database that cannot be loaded does not stop the contacts from
        // being exported.
        return photos;
    }
    if (!db) return photos;
    // The order matters: full-size pictures go in first, then thumbnails fill in only the people
    // who have none.
    fillPhotos(*db, "ABFullSizeImage", photos, true);
    fillPhotos(*db, "ABThumbnailImage", photos, false);
    return photos;
}

namespace {

// The people of the address book, in row order, with their phones, emails,
// addresses and websites.
struct People {
    std::map<int64_t, Person> byID;
    // Holds exactly the IDs stored in byID, so a lookup by one of them always finds a person.
    std::vector<int64_t> order;
};

People loadPeople(SQLiteDB& db, const std::set<std::string>& personColumns) {
    People people;
    db.query("SELECT ROWID AS id, " +
                 SQLiteDB::pick(personColumns, {"First", "Last", "Middle", "Prefix", "Suffix", "Nickname",
                                                "Organization", "Department", "JobTitle", "Note", "Birthday"}) +
                 " FROM ABPerson ORDER BY ROWID",
             [&](const SQLRow& r) {
                 auto id = r.integer("id");
                 if (!id) return;
                 // NULL, missing and blank text all become an empty string, so makeCard needs only
                 // one test for absence.
                 auto text = [&](const char* column) { return platform::Text::trimmed(r.text(column).value_or("")); };
                 Person p{*id,
                          text("First"),
                          text("Last"),
                          text("Middle"),
                          text("Prefix"),
                          text("Suffix"),
                          text("Nickname"),
                          text("Organization"),
                          text("Department"),
                          text("JobTitle"),
                          text("Note"),
                          AppleDates::birthday(r.real("Birthday")),
                          {}};
                 people.byID[*id] = std::move(p);
                 people.order.push_back(*id);
             });
    if (!db.hasTable("ABMultiValue")) return people;
    // The left join keeps values that have no label. The second form returns the same column names
    // with a NULL label, so one row handler serves both. Ordering by UID fixes the order of phones
    // and emails in the output.
    const std::string sql =
        db.hasTable("ABMultiValueLabel")
            ? "SELECT v.UID AS uid, v.record_id AS person, v.property AS property, v.value AS value, l.value AS "
              "label FROM ABMultiValue v LEFT JOIN ABMultiValueLabel l ON l.ROWID = v.label ORDER BY v.UID"
            : "SELECT UID AS uid, record_id AS person, property, value, NULL AS label FROM ABMultiValue ORDER BY "
              "UID";
    db.query(sql, [&](const SQLRow& r) {
        auto uid = r.integer("uid");
        auto person = r.integer("person");
        auto property = r.integer("property");
        if (!uid || !person || !property) return;
        auto it = people.byID.find(*person);
        // Values whose person was not loaded are dropped rather than creating a nameless contact.
        if (it == people.byID.end()) return;
        it->second.values.push_back({*uid, *property, r.text("label"), r.text("value")});
    });
    return people;
}

// The parts of each postal address, by its multi-value: lower-cased key to value.
using AddressParts = std::map<int64_t, std::map<std::string, std::string>>;

AddressParts loadAddressParts(SQLiteDB& db) {
    AddressParts parts;
    // Both tables are needed, one for the texts and one for their keys. Without them the map stays
    // empty and makeCard writes no address lines.
    if (db.hasTable("ABMultiValueEntry") && db.hasTable("ABMultiValueEntryKey"))
        db.query("SELECT e.parent_id AS parent, k.value AS key, e.value AS value FROM ABMultiValueEntry e JOIN "
                 "ABMultiValueEntryKey k ON k.ROWID = e.key",
                 [&](const SQLRow& r) {
                     auto parent = r.integer("parent");
                     auto key = r.text("key");
                     auto value = r.text("value");
                     // Keys are lowered so that makeCard can look up "street" however the database
                     // spells it. If an address repeats a key, the last row wins.
                     if (parent && key && value) parts[*parent][platform::Text::lowercased(*key)] = *value;
                 });
    return parts;
}

// One contact as a vCard and as a CSV row.
struct Card {
    // Has no line break at its end; exportKind adds one between cards and one after the last.
    std::string vcard;
    // Column order must match the header list in exportKind, since cells are paired with headings
    // by position.
    std::vector<std::optional<std::string>> row;
};

// None for a contact with no name and no details.
std::optional<Card> makeCard(const Person& p, const AddressParts& addressParts,
                             const std::map<int64_t, std::string>& photos) {
    std::vector<std::string> nameParts;
    for (const auto* part : {&p.prefix, &p.first, &p.middle, &p.last, &p.suffix})
        if (!part->empty()) nameParts.push_back(*part);
    std::string display = joinParts(nameParts, " ");
    // The fallback to organization, then nickname, lets a company entry without a personal name
    // still get a display name.
    if (display.empty()) display = p.organization;
    if (display.empty()) display = p.nickname;
    // A note, job title or birthday alone does not keep a contact. One with any multi-value stays,
    // and its FN is settled below.
    if (display.empty() && p.values.empty()) return std::nullopt;
    std::vector<std::string> lines = {"BEGIN:VCARD", "VERSION:3.0"};
    // All five parts are written even when empty, because readers tell them apart by position.
    // Each is escaped before joining, so a semicolon inside a name cannot shift the others.
    lines.push_back("N:" + vcardEscape(p.last) + ";" + vcardEscape(p.first) + ";" + vcardEscape(p.middle) + ";" +
                    vcardEscape(p.prefix) + ";" + vcardEscape(p.suffix));
    std::string fn = display;
    // With no display name, the first value that has text, such as a phone number, stands in. FN
    // is mandatory in vCard 3.0, so "No name" is the last resort.
    if (fn.empty())
        for (const auto& v : p.values)
            if (v.value && !v.value->empty()) {
                fn = *v.value;
                break;
            }
    lines.push_back("FN:" + (fn.empty() ? std::string("No name") : vcardEscape(fn)));
    if (!p.nickname.empty()) lines.push_back("NICKNAME:" + vcardEscape(p.nickname));
    // The department is the second component, so without an organization the line reads
    // "ORG:;Sales".
    if (!p.organization.empty() || !p.department.empty())
        lines.push_back("ORG:" + vcardEscape(p.organization) +
                        (p.department.empty() ? "" : ";" + vcardEscape(p.department)));
    if (!p.jobTitle.empty()) lines.push_back("TITLE:" + vcardEscape(p.jobTitle));
    std::vector<std::string> phones, emails, addresses, websites;
    for (const auto& v : p.values) {
        const bool present = v.value && !v.value->empty();
        switch (v.property) {
        case 3:
            if (!present) break;
            lines.push_back("TEL" + typeParam(v.label, Prop::phone) + ":" + vcardEscape(*v.value));
            phones.push_back(labelled(v.label, *v.value));
            break;
        case 4:
            if (!present) break;
            lines.push_back("EMAIL" + typeParam(v.label, Prop::email) + ":" + vcardEscape(*v.value));
            emails.push_back(labelled(v.label, *v.value));
            break;
        // Handled apart from the other kinds: the text comes from the parts stored under this UID,
        // so an empty value does not matter here.
        case 5: {
            auto it = addressParts.find(v.uid);
            if (it == addressParts.end()) break;
            std::vector<std::string> escaped, present;
            for (const char* key : {"street", "city", "state", "zip", "country"}) {
                auto part = it->second.find(key);
                const std::string value = part == it->second.end() ? std::string() : part->second;
                // The escaped list keeps empty parts to hold their places in the vCard, while the
                // other list drops them so the CSV text has no stray commas.
                escaped.push_back(vcardEscape(value));
                if (!value.empty()) present.push_back(value);
            }
            // ADR has seven components. The first two, post office box and extended address, stay
            // empty, which gives the ";;" before street, city, state, zip and country.
            lines.push_back("ADR" + typeParam(v.label, Prop::address) + ":;;" + joinParts(escaped, ";"));
            std::string address = joinParts(present, ", ");
            // A street of several lines is put on one line for the CSV cell; the vCard keeps its
            // breaks in escaped form.
            if (!address.empty()) addresses.push_back(labelled(v.label, replaceAll(address, "\n", " ")));
            break;
        }
        case 22:
            if (!present) break;
            lines.push_back("URL" + typeParam(v.label, Prop::url) + ":" + vcardEscape(*v.value));
            websites.push_back(labelled(v.label, *v.value));
            break;
        default: break;
        }
    }
    const std::optional<std::string> birthday =
        p.birthday ? std::optional(AppleDates::isoDay(*p.birthday)) : std::nullopt;
    if (birthday) lines.push_back("BDAY:" + *birthday);
    if (!p.note.empty()) lines.push_back("NOTE:" + vcardEscape(p.note));
    // Photos are keyed by the person's row ID. CSV exports pass an empty map, so this adds nothing
    // there.
    if (auto photo = photos.find(p.id); photo != photos.end())
        if (auto type = imageType(photo->second))
            lines.push_back("PHOTO;ENCODING=b;TYPE=" + *type + ":" + base64(photo->second));
    lines.push_back("END:VCARD");
    std::vector<std::string> folded;
    // Folding comes last because it counts the bytes of the finished line, after escaping and
    // base64 have lengthened it.
    for (const auto& line : lines) folded.push_back(fold(line));
    return Card{joinParts(folded, "\r\n"),
                {p.first, p.last, p.middle, p.prefix, p.suffix, p.nickname, p.organization, p.department, p.jobTitle,
                 joinParts(phones, "; "), joinParts(emails, "; "), joinParts(addresses, "; "),
                 joinParts(websites, "; "), birthday.value_or(""), p.note}};
}

} // namespace

ExportItemResult exportKind(ExportContext& context) {
    ExportItemResult result;
    result.kind = ExportKind::contacts;
    auto db = AppDatabase::load(context.session, kDomain, kBook, context.cancel.flag());
    if (!db) {
        // A missing database is reported as its own outcome and not as an error. A failure that
        // throws while loading is passed on to the caller.
        result.notInBackup = true;
        return result;
    }
    const auto personColumns = db->columns("ABPerson");
    // No columns means that no usable person table was found, so the run stops before any query
    // relies on it.
    if (personColumns.empty()) {
        context.notes.push_back("The contacts database has a layout Orvel does not know.");
        result.error = "Unknown contacts database layout.";
        return result;
    }
    People people = loadPeople(*db, personColumns);
    const AddressParts addressParts = loadAddressParts(*db);
    const auto format = context.options.contactsFormat;
    // The CSV has no photo column, so the image database is not loaded for it.
    const auto photos = format == ContactsFormat::csv ? std::map<int64_t, std::string>()
                                                      : loadPhotos(context.session, context.cancel.flag());

    std::vector<std::string> cards;
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (int64_t id : people.order) {
        context.checkCancelled();
        auto card = makeCard(people.byID[id], addressParts, photos);
        if (!card) {
            // Skipped people are reported to the context and left out of result.count.
            context.skip("Contact with no name or details", 1);
            continue;
        }
        // Card and row are added together, so both output files list the same people in the same
        // order.
        cards.push_back(std::move(card->vcard));
        rows.push_back(std::move(card->row));
    }
    const std::string folder = context.directory("Contacts");
    // With no cards, neither file is written, so an empty address book does not leave a CSV with
    // headings only.
    if (!cards.empty()) {
        // Each format suppresses only the other one's file, so a choice that is neither csv nor
        // vcard writes both.
        if (format != ContactsFormat::csv)
            context.write(joinParts(cards, "\r\n") + "\r\n", folder, "Contacts.vcf", std::nullopt);
        if (format != ContactsFormat::vcard)
            context.write(ExportText::csv({"First name", "Last name", "Middle name", "Prefix", "Suffix", "Nickname",
                                           "Organization", "Department", "Job title", "Phones", "Emails", "Addresses",
                                           "Websites", "Birthday", "Note"},
                                          rows),
                          folder, "Contacts.csv", std::nullopt);
    }
    result.count = int64_t(cards.size());
    return result;
}

std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel) {
    try {
        auto db = AppDatabase::load(session, kDomain, kBook, cancel);
        if (!db || !db->hasTable("ABPerson")) return std::nullopt;
        // Counts the table's rows, including contacts that makeCard would reject, so the number
        // can be higher than the count exportKind reports.
        return db->scalar("SELECT count(*) FROM ABPerson").value_or(0);
    } catch (const std::exception&) {
        // No value means that the number is unknown, unlike 0, which means an empty table.
        return std::nullopt;
    }
}

} // namespace orvel::iosbackup::ContactsExporter
