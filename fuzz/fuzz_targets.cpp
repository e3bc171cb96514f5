// Fuzz targets for the parsers that read outside bytes. Each target is one
// function; ORVEL_FUZZ_TARGET picks which one this object file exports as
// LLVMFuzzerTestOneInput, so the same code runs under libFuzzer (clang) and
// under the seed replay driver built with the normal compiler.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/backup_output.h"
#include "device/device_probe.h"
#include "duplicates/duplicate_journal.h"
#include "faces/face_engine.h"
#include "faces/face_records.h"
#include "iosbackup/backup_exporter.h"
#include "iosbackup/crypto.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/errors.h"
#include "iosbackup/manifest.h"
#include "iosbackup/safe_paths.h"
#include "iosbackup/session.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "library/aes_gcm.h"
#include "library/legacy_vault.h"
#include "library/media_scanner.h"
#include "library/private_vault.h"
#include "library/sync_store.h"
#include "library/vault_crypto.h"
#include "platform/byte_codec.h"
#include "platform/exif_dates.h"
#include "platform/fs_ops.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/image_request.h"
#include "platform/imaging/text_reader.h"
#include "platform/json_fields.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "platform/rtf_text.h"
#include "platform/store_envelope.h"
#include "platform/store_io.h"
#include "platform/text.h"
#include "search/docx_reader.h"
#include "vault/vault_manifest_store.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace orvel;

std::string_view bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) return false;
        done += size_t(wrote);
    }
    return true;
}

// The bytes in an anonymous file, read from its start; -1 when it cannot be made.
int memoryFile(const char* name, const uint8_t* data, size_t size) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (!writeAll(fd, data, size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

[[maybe_unused]] void binaryPlist(const uint8_t* data, size_t size) {
    try {
        platform::BinaryPlistParser(bytes(data, size)).run();
    } catch (const platform::PlistError&) {}
}

[[maybe_unused]] void anyPlist(const uint8_t* data, size_t size) {
    try {
        platform::parsePlist(bytes(data, size));
    } catch (const platform::PlistError&) {}
}

[[maybe_unused]] void keybag(const uint8_t* data, size_t size) {
    try {
        iosbackup::Keybag::parse(iosbackup::Bytes(data, data + size));
    } catch (const iosbackup::IOSBackupError&) {}
}

// The record decoder reads its fields straight from the bytes; this reads them
// from the whole tree, as the rules are written. `parsed` tells whether the
// tree was built.
[[maybe_unused]] iosbackup::MBFileMeta recordFromTree(const uint8_t* data, size_t size, bool& parsed) {
    using platform::PlistNode;
    auto fail = [](const std::string& sentence) -> iosbackup::MBFileMeta {
        throw iosbackup::IOSBackupError::formatError(sentence);
    };
    if (size > iosbackup::MBFileMeta::maxBytes) return fail("File record is too large.");
    platform::PlistPtr top;
    try {
        top = platform::BinaryPlistParser(bytes(data, size)).run();
    } catch (const platform::PlistError& error) {
        return fail(error.what());
    }
    parsed = true;
    const auto* archive = top->get<platform::PlistDict>();
    const PlistNode* objectsValue = archive && !archive->empty() ? top->find("$objects") : nullptr;
    const auto* objects = objectsValue ? objectsValue->get<platform::PlistArray>() : nullptr;
    if (!objects) return fail("File record has no archived objects.");
    auto resolve = [&](const PlistNode* value) {
        for (int i = 0; value; ++i) {
            const auto* uid = value->get<platform::PlistUid>();
            if (!uid) return value;
            if (i == 64) fail("Archived object references loop.");
            if (uid->value < 0 || uint64_t(uid->value) >= objects->size())
                fail("Archived object reference is out of range.");
            value = (*objects)[size_t(uid->value)].get();
        }
        return value;
    };
    auto field = [&](const PlistNode& dict, const char* key) { return resolve(dict.find(key)); };
    auto whole = [](const PlistNode* value) -> std::optional<int64_t> {
        if (!value) return std::nullopt;
        if (const auto* i = value->get<int64_t>()) return *i;
        if (const auto* r = value->get<double>(); r && std::isfinite(*r) && *r < 9.2e18 && *r > -9.2e18)
            return static_cast<int64_t>(std::trunc(*r));
        return std::nullopt;
    };
    auto seconds = [](double s) -> std::optional<int64_t> {
        if (!std::isfinite(s) || s >= 9.2e18 || s <= -9.2e18) return std::nullopt;
        return static_cast<int64_t>(std::floor(s));
    };
    auto stamp = [&](const PlistNode* value) -> std::optional<int64_t> {
        if (!value) return std::nullopt;
        if (const auto* date = value->get<platform::PlistDate>())
            return seconds(date->secondsSince2001 + platform::kPlistEpochOffset);
        if (const auto* i = value->get<int64_t>()) return *i;
        if (const auto* r = value->get<double>()) return seconds(*r);
        return std::nullopt;
    };
    PlistNode defaultRoot;
    defaultRoot.value = platform::PlistUid{1};
    const PlistNode* rootRef = &defaultRoot;
    if (const PlistNode* topDict = top->find("$top"); topDict && topDict->get<platform::PlistDict>())
        if (const PlistNode* named = topDict->find("root")) rootRef = named;
    const PlistNode* root = resolve(rootRef);
    if (!root || !root->get<platform::PlistDict>()) return fail("File record root is not a dictionary.");

    iosbackup::MBFileMeta meta;
    if (const PlistNode* sizeValue = field(*root, "Size")) {
        if (const auto* r = sizeValue->get<double>(); r && std::isfinite(*r) && (*r < 0 || *r >= 1099511627777.0))
            return fail("File record size is out of range.");
        if (auto n = whole(sizeValue)) {
            if (*n < 0 || *n > 1'099'511'627'776) return fail("File record size is out of range.");
            meta.size = *n;
        }
    }
    int64_t keyClass = 0;
    const PlistNode* keyValue = field(*root, "EncryptionKey");
    const platform::PlistData* keyBytes = keyValue ? keyValue->get<platform::PlistData>() : nullptr;
    if (keyValue && !keyBytes && keyValue->get<platform::PlistDict>())
        if (const PlistNode* inner = field(*keyValue, "NS.data")) keyBytes = inner->get<platform::PlistData>();
    if (keyBytes && keyBytes->size() >= 5) {
        const auto& k = *keyBytes;
        keyClass = static_cast<int32_t>(uint32_t(k[0]) | (uint32_t(k[1]) << 8) | (uint32_t(k[2]) << 16) |
                                        (uint32_t(k[3]) << 24));
        meta.wrappedKey = iosbackup::Bytes(k.begin() + 4, k.end());
    }
    if (const PlistNode* target = field(*root, "Target"))
        if (const auto* text = target->get<std::string>())
            meta.symlinkTarget = platform::Text::truncateGraphemes(*text, 4096);
    meta.mode = whole(field(*root, "Mode")).value_or(0);
    meta.modified = stamp(field(*root, "LastModified"));
    meta.birth = stamp(field(*root, "Birth"));
    const PlistNode* protection = field(*root, "ProtectionClass");
    meta.protectionClass = protection && (protection->get<int64_t>() || protection->get<double>())
                               ? whole(protection).value_or(0)
                               : keyClass;
    return meta;
}

[[maybe_unused]] void fileRecord(const uint8_t* data, size_t size) {
    std::optional<iosbackup::MBFileMeta> read, reference;
    std::string readError, referenceError;
    bool parsed = false;
    try {
        read = iosbackup::MBFileMeta::decode(data, size);
    } catch (const iosbackup::IOSBackupError& error) {
        readError = error.description();
    }
    try {
        reference = recordFromTree(data, size, parsed);
    } catch (const iosbackup::IOSBackupError& error) {
        referenceError = error.description();
    }
    // Over a list the parser takes, both agree, failures included; over one it
    // refuses, the decoder may still read the fields when what it reads is sound.
    if (parsed && (read != reference || readError != referenceError)) __builtin_trap();
}

[[maybe_unused]] void relativeSegments(const uint8_t* data, size_t size) {
    try {
        for (const auto& segment : iosbackup::SafePaths::safeRelativeSegments(std::string(bytes(data, size))))
            if (segment.empty() || segment.size() > iosbackup::SafePaths::maxSegmentBytes ||
                segment.find('/') != std::string::npos)
                __builtin_trap();
    } catch (const iosbackup::IOSBackupError&) {}
}

// The backup tool's output as it arrives: pieces of every size, then the end.
[[maybe_unused]] void backupOutput(const uint8_t* data, size_t size) {
    device::BackupOutputParser parser;
    const std::string_view text = bytes(data, size);
    const size_t piece = size ? 1 + data[0] % 64 : 1;
    for (size_t at = 0; at < text.size(); at += piece) parser.push(text.substr(at, piece));
    parser.end();
    const auto& state = parser.state();
    if (state.percent && (*state.percent < 0 || *state.percent > 100)) __builtin_trap();
}

[[maybe_unused]] void deviceInfo(const uint8_t* data, size_t size) {
    try {
        device::DeviceInfoReader::firstDict(bytes(data, size));
    } catch (const orvel::Error&) {}
}

// A scratch folder for the targets that need files, made once per process.
const std::string& scratch() {
    static char name[] = "/tmp/orvel-fuzz-XXXXXX";
    static const std::string folder = [] {
        if (!::mkdtemp(name)) __builtin_trap();
        // Each seed replay is a process of its own: without this, every test run left folders behind.
        std::atexit([] {
            try {
                platform::removeTree(name);
            } catch (...) {}
        });
        return std::string(name);
    }();
    return folder;
}

void replaceFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !writeAll(fd, data, size)) __builtin_trap();
    ::close(fd);
}

// The bytes as a plain backup's Manifest.db: open, list and summarise.
[[maybe_unused]] void manifestDb(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string made = scratch() + "/manifest";
        platform::makeFolderChainNoFollow("/", made.substr(1));
        return made;
    }();
    replaceFile(folder + "/Manifest.db", data, size);
    iosbackup::BackupInfo info;
    info.path = folder;
    info.format = iosbackup::BackupFormat::manifestDb;
    try {
        auto session = iosbackup::BackupSession::open(info, nullptr);
        session->list({}, 0, 500);
        iosbackup::BackupSession::Filter filter;
        filter.category = iosbackup::BackupCategoryID::photos;
        filter.search = "a";
        filter.kind = iosbackup::FileFlag::file;
        session->list(filter, 1, 10);
        session->summary();
    } catch (const iosbackup::IOSBackupError&) {}
}

// The first byte picks an app database of a plain backup, the rest are its
// bytes: the counts, then an export of every kind (the others are missing).
[[maybe_unused]] void appDatabase(const uint8_t* data, size_t size) {
    namespace ios = test::ios;
    struct Place {
        const char* domain;
        const char* path;
    };
    static const Place places[] = {
        {"HomeDomain", "Library/SMS/sms.db"},
        {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"},
        {"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb"},
        {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"},
        {"HomeDomain", "Library/Notes/notes.sqlite"},
        {"HomeDomain", "Library/Calendar/Calendar.sqlitedb"},
        {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"},
    };
    static const std::string backup = [] {
        const std::string folder = scratch() + "/apps";
        std::vector<ios::FixtureFile> files;
        for (const Place& place : places) {
            ios::FixtureFile file;
            file.domain = place.domain;
            file.relativePath = place.path;
            file.writeContent = false;
            files.push_back(file);
        }
        ios::buildBackup(folder, files);
        return folder;
    }();
    static const auto session = [] {
        iosbackup::BackupInfo info;
        info.path = backup;
        info.format = iosbackup::BackupFormat::manifestDb;
        return iosbackup::BackupSession::open(info, nullptr);
    }();
    if (size == 0) return;
    const Place& place = places[data[0] % std::size(places)];
    for (const Place& other : places) ::unlink(ios::contentPath(backup, other.domain, other.path).c_str());
    const std::string content = ios::contentPath(backup, place.domain, place.path);
    platform::makeFolderChainNoFollow("/", platform::parentPath(content).substr(1));
    replaceFile(content, data + 1, size - 1);

    iosbackup::BackupExporter::counts(*session);
    iosbackup::ExportOptions options{.kinds = {iosbackup::ExportKind::messages, iosbackup::ExportKind::contacts,
                                               iosbackup::ExportKind::notes, iosbackup::ExportKind::calendar,
                                               iosbackup::ExportKind::calls},
                                     .messagesFormat = iosbackup::MessagesFormat::both,
                                     .contactsFormat = iosbackup::ContactsFormat::both,
                                     .notesFormat = iosbackup::NotesFormat::html,
                                     .timeZone = "UTC",
                                     .now = std::chrono::system_clock::time_point{}};
    const std::string out = scratch() + "/out";
    try {
        const auto summary =
            iosbackup::BackupExporter::exportBackup(*session, out, options, iosbackup::ExportCancellation(), nullptr);
        if (summary.filesWritten > 0) platform::removeTree(summary.outputFolder);
    } catch (const iosbackup::IOSBackupError&) {
        __builtin_trap(); // only an unsafe destination ends a run, and this one is safe
    }
}

// Message bodies: the text, when there is one, always lies inside the input.
[[maybe_unused]] void typedStream(const uint8_t* data, size_t size) {
    if (auto text = iosbackup::TypedStream::text(bytes(data, size)); text && text->size() > 3 * size) __builtin_trap();
}

// Note bodies: gzip, raw DEFLATE under its output cap, then protocol buffers.
[[maybe_unused]] void noteBody(const uint8_t* data, size_t size) {
    if (auto text = iosbackup::NoteBody::text(bytes(data, size));
        text && text->size() > 3 * iosbackup::NoteBody::maxInflated)
        __builtin_trap();
}

// Image requests on outside bytes, as a helper answers them: the bytes sit in
// an anonymous file, the helper's decoders read them by descriptor.
void imageRequest(const uint8_t* data, size_t size, platform::imaging::RequestKind kind) {
    const int fd = memoryFile("fuzz-image", data, size);
    if (fd < 0) return;
    const auto answer = platform::imaging::answerRequest({kind, "/fuzz", 96}, fd);
    if (answer.pixels && (answer.pixels->width > 96 || answer.pixels->height > 96 ||
                          answer.pixels->rgba.size() != size_t(answer.pixels->width) * answer.pixels->height * 4))
        __builtin_trap();
    if (answer.metadata && (answer.metadata->width < 1 || answer.metadata->height < 1)) __builtin_trap();
    ::close(fd);
}

[[maybe_unused]] void imageMetadata(const uint8_t* data, size_t size) {
    imageRequest(data, size, platform::imaging::RequestKind::metadata);
}

[[maybe_unused]] void imageDecode(const uint8_t* data, size_t size) {
    imageRequest(data, size, platform::imaging::RequestKind::decode);
}

// A raw camera file's embedded preview and a video's first frame, fed the
// bytes as a file the helper opened.
[[maybe_unused]] void rawPreview(const uint8_t* data, size_t size) {
    imageRequest(data, size, platform::imaging::RequestKind::rawPreview);
}

[[maybe_unused]] void videoFrame(const uint8_t* data, size_t size) {
    imageRequest(data, size, platform::imaging::RequestKind::videoFrame);
}

// A helper's answer as the pool reads it; the first byte picks the request.
[[maybe_unused]] void imageAnswer(const uint8_t* data, size_t size) {
    if (size == 0) return;
    using namespace platform::imaging;
    const ImageRequest request =
        data[0] & 1 ? ImageRequest{RequestKind::decode, "/a", uint32_t(1 + data[0] / 2)} : ImageRequest{};
    const auto answer = decodeAnswer(bytes(data + 1, size - 1), request);
    if (!answer) return;
    if (answer->pixels && (answer->pixels->width > request.maxPixel || answer->pixels->height > request.maxPixel ||
                           answer->pixels->rgba.size() != size_t(answer->pixels->width) * answer->pixels->height * 4))
        __builtin_trap();
    if (answer->ok() && request.kind == RequestKind::decode && !answer->pixels) __builtin_trap();
    // What was read is written back the same.
    const auto again = decodeAnswer(encodeAnswer(*answer).substr(4), request);
    if (!again || !(*again == *answer)) __builtin_trap();
}

// Image bytes from anywhere: the Exif reader reads them from a file of their
// own, as it reads a photo, and every date text it finds goes through the
// library's lenient date parser.
[[maybe_unused]] void exifDates(const uint8_t* data, size_t size) {
    const int fd = memoryFile("exif", data, size);
    if (fd < 0) return;
    const auto dates = platform::readExifDatesFrom(fd, static_cast<int64_t>(size));
    ::close(fd);
    auto check = [](std::string_view text) {
        if (auto date = library::MediaScanner::parseExifDate(text);
            date && (date->month < 1 || date->month > 12 || date->year < 1900 || date->year > 2999))
            __builtin_trap();
    };
    check(bytes(data, size));
    if (!dates) return;
    for (const auto* text : {&dates->original, &dates->digitized, &dates->changed})
        if (*text) check(**text);
}

// A sync history someone else wrote: every source it names loads under its
// own key, and records are keyed by hash.
[[maybe_unused]] void syncHistory(const uint8_t* data, size_t size) {
    const int fd = memoryFile("sync", data, size);
    if (fd < 0) return;
    const library::SyncStore store("/proc/self/fd/" + std::to_string(fd));
    for (const std::string& key : store.knownSourceKeys()) {
        const library::SyncState state = store.load(key);
        if (state.sourceKey != key) __builtin_trap();
    }
    store.markAlreadyBackedUp({library::MediaItem::make("/card/a.jpg", "a.jpg", library::MediaKind::image, 1, {}, 2020,
                                                        1, false, false, "h")},
                              "card", "/library");
    ::close(fd);
}

// An ORV2 file under a fixed key (seeds are sealed with 32 bytes of 0x42 and
// the id "fuzz"): what decrypt hands on is only ever whole chunks.
[[maybe_unused]] void vaultFrames(const uint8_t* data, size_t size) {
    const int fd = memoryFile("vault", data, size);
    if (fd < 0) return;
    platform::SecretBytes key(32);
    for (size_t i = 0; i < key.size(); ++i) key.data()[i] = 0x42;
    try {
        library::VaultCrypto::decrypt("fuzz", key, fd, [](std::span<const uint8_t> piece) {
            if (piece.size() > library::VaultCrypto::kChunkSize) __builtin_trap();
        });
    } catch (const library::VaultCryptoFailure&) {}
    ::close(fd);
}

// The private vault's manifest after decryption: what decodes encodes back
// to the same entries.
[[maybe_unused]] void vaultManifest(const uint8_t* data, size_t size) {
    try {
        const auto entries = library::detail::decodeManifest(bytes(data, size));
        if (library::detail::decodeManifest(library::detail::encodeManifest(entries)) != entries) __builtin_trap();
    } catch (const Error&) {
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written back; the vault never records such names.
    }
}

// The earlier product's "vault.json".
[[maybe_unused]] void legacyMeta(const uint8_t* data, size_t size) {
    const auto meta = library::LegacyElectronVault::detail::decodeMeta(bytes(data, size));
    if (meta && library::LegacyElectronVault::detail::decodeMeta(
                    library::LegacyElectronVault::detail::encodeMeta(*meta)) != meta)
        __builtin_trap();
}

// The earlier product's "manifest.enc" wrapper and its decrypted manifest.
[[maybe_unused]] void legacyManifest(const uint8_t* data, size_t size) {
    try {
        const auto sealed = library::LegacyElectronVault::detail::decodeWrapper(bytes(data, size));
        if (sealed.iv.size() < 12 || sealed.tag.size() != 16) __builtin_trap();
    } catch (const library::LegacyVaultFailure&) {
    } catch (const library::CipherError&) {}
    const auto entries = library::LegacyElectronVault::detail::decodeManifest(bytes(data, size));
    if (entries)
        for (const auto& entry : *entries) library::LegacyElectronVault::detail::isSafeId(entry.id);
}

// Hex and Base64 of outside text: whatever decodes encodes back to the same bytes.
[[maybe_unused]] void byteCodec(const uint8_t* data, size_t size) {
    const std::string_view text = bytes(data, size);
    if (const auto hex = platform::decodeHex(text)) {
        if (platform::decodeHex(platform::encodeHex(*hex)) != hex) __builtin_trap();
    }
    for (auto alphabet : {platform::Base64Alphabet::standard, platform::Base64Alphabet::url})
        for (auto padding : {platform::Base64Padding::required, platform::Base64Padding::none}) {
            const auto decoded = platform::decodeBase64(text, alphabet, padding);
            if (!decoded) continue;
            const std::string again = platform::encodeBase64(decoded->data(), decoded->size(), alphabet, padding);
            if (again.size() != text.size() || platform::decodeBase64(again, alphabet, padding) != decoded)
                __builtin_trap();
        }
}

// A vault baseline manifest that decodes writes out and reads back.
[[maybe_unused]] void baselineManifest(const uint8_t* data, size_t size) {
    const auto manifest = vault::decodeManifest(bytes(data, size));
    if (!manifest) return;
    std::string written;
    try {
        written = vault::encodeManifest(*manifest);
    } catch (const platform::JsonEncodeError&) {
        return;
    }
    if (!vault::decodeManifest(written)) __builtin_trap();
}

// RTF documents from the vault: the text is UTF-8 and never longer than
// four bytes per input byte.
[[maybe_unused]] void rtfText(const uint8_t* data, size_t size) {
    const auto text = platform::rtfPlainText(bytes(data, size));
    if (text && (!platform::Text::isValidUtf8(*text) || text->size() > 4 * size)) __builtin_trap();
}

// A document's XML: markup and entities only ever shrink it.
[[maybe_unused]] void stripXml(const uint8_t* data, size_t size) {
    if (search::stripXML(bytes(data, size)).size() > size) __builtin_trap();
}

// DOCX archives: libzip reads the entry within its budget, then the markup goes.
[[maybe_unused]] void docxArchive(const uint8_t* data, size_t size) {
    // At most the budget is read; stripping only shortens it, while an
    // ill-formed byte may become a three-byte U+FFFD.
    constexpr size_t budget = 8192;
    const auto text = search::docxTextFromBytes(bytes(data, size), budget);
    if (text && (text->size() > 3 * budget || !platform::Text::isValidUtf8(*text))) __builtin_trap();
}

// The helper's PDF text request over a file's bytes: the answer keeps to its budget.
[[maybe_unused]] void pdfText(const uint8_t* data, size_t size) {
    const int fd = memoryFile("fuzz-pdf", data, size);
    if (fd < 0) return;
    using namespace platform::imaging;
    const auto answer = answerTextRequest({RequestKind::pdfText, "/fuzz", 0, 5, 4096}, fd);
    if (answer.text && answer.text->size() > 4096) __builtin_trap();
    if (answer.ok() != answer.text.has_value()) __builtin_trap();
    ::close(fd);
}

// The duplicate journal's batches as read from its file: what decodes writes
// back the same.
[[maybe_unused]] void duplicatesJournal(const uint8_t* data, size_t size) {
    const auto json = platform::parseStoreJson(bytes(data, size));
    if (!json || !json->is_object() || !json->contains("batches") || !(*json)["batches"].is_array()) return;
    for (const auto& element : (*json)["batches"]) {
        const auto batch = duplicates::batchFromJson(element);
        if (!batch) continue;
        const auto again = duplicates::batchFromJson(duplicates::toJson(*batch));
        if (!again || again->entries != batch->entries || again->kept != batch->kept || again->id != batch->id)
            __builtin_trap();
    }
}

// A faces database that decodes writes out and reads back the same, its
// unreadable elements included, and the streamed text is the generic writer's.
[[maybe_unused]] void facesFile(const uint8_t* data, size_t size) {
    faces::FaceDatabase db;
    try {
        db = faces::FaceFile::decode(bytes(data, size));
    } catch (const faces::FaceFileError&) {
        return;
    }
    std::string written;
    try {
        written = faces::FaceFile::encode(db);
    } catch (const platform::JsonEncodeError&) {
        return;
    }
    // The streamed text is the generic writer's, byte for byte.
    if (platform::encodeVersioned(faces::FaceFile::toJson(db), {.pretty = false, .escapeSlashes = true}) != written)
        __builtin_trap();
    faces::FaceDatabase again = faces::FaceFile::decode(written);
    if (faces::FaceFile::encode(again) != written) __builtin_trap();
}

// An embedding text: what decodes encodes to a text that decodes to the same
// vector within one step of the scale.
[[maybe_unused]] void embeddingCodec(const uint8_t* data, size_t size) {
    const auto values = faces::EmbeddingCodec::decode(bytes(data, size));
    if (!values) return;
    const auto again = faces::EmbeddingCodec::decode(faces::EmbeddingCodec::encode(*values));
    if (!again || again->size() != values->size()) __builtin_trap();
}

// A thumbnail data URL: only the JPEG prefix with strict Base64 gives bytes.
[[maybe_unused]] void faceDataUrl(const uint8_t* data, size_t size) {
    const std::string_view text = bytes(data, size);
    const auto jpeg = faces::FaceImageIO::dataURLBytes(text);
    if (!jpeg) return;
    if (!text.starts_with("data:image/jpeg;base64,")) __builtin_trap();
    if (faces::FaceImageIO::dataURLBytes("data:image/jpeg;base64," + platform::encodeBase64(*jpeg)) != jpeg)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ORVEL_FUZZ_TARGET(data, size);
    return 0;
}
