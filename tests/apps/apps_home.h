#pragma once
// A home with apps inside a temporary home: the system Applications and
// System folders live beside the home, so the system folders of the scanner
// and the policy point into the fixture. A bundle carries the Info.plist its
// layout holds its name and identifier in.
#include <plist/plist.h>

#include <string>

#include "apps/app_scanner.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

namespace orvel::test {

struct AppsHome {
    TempHome temp;
    FakeHome home{temp};
    apps::SystemFolders systemFolders{temp.root() + "/Applications", temp.root() + "/System"};

    std::string systemApps(const std::string& relative = "") const {
        return relative.empty() ? systemFolders.applications : systemFolders.applications + "/" + relative;
    }
    // A bundle with an Info.plist of the given keys (XML, or binary).
    std::string bundle(const std::string& path, const std::string& keys, bool binary = false) const {
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + keys + "</dict></plist>";
        std::string bytes = xml;
        if (binary) {
            plist_t root = nullptr;
            plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
            char* out = nullptr;
            uint32_t length = 0;
            plist_to_bin(root, &out, &length);
            bytes.assign(out, length);
            plist_to_bin_free(out);
            plist_free(root);
        }
        writeFile(path + "/Contents/Info.plist", bytes);
        return path;
    }
    static std::string keys(const std::string& id, const std::string& name = "", const std::string& version = "") {
        std::string text;
        if (!id.empty()) text += "<key>CFBundleIdentifier</key><string>" + id + "</string>";
        if (!name.empty()) text += "<key>CFBundleName</key><string>" + name + "</string>";
        if (!version.empty()) text += "<key>CFBundleShortVersionString</key><string>" + version + "</string>";
        return text;
    }
    apps::AppScanner scanner(std::optional<std::vector<std::string>> roots = std::nullopt) const {
        return apps::AppScanner(temp.home(), std::move(roots), {}, systemFolders);
    }
    apps::RemovalPolicy policy() const { return apps::RemovalPolicy(temp.home(), std::nullopt, systemFolders); }
};

} // namespace orvel::test
