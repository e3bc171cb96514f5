/*
 * Writes a fixture backup to disk and opens it as a session, so that an export test gets its input
 * in one call.
 */
#pragma once
// Opening fixture backups for the export tests.
#include <memory>
#include <string>
#include <vector>

#include "iosbackup/discovery.h"
#include "iosbackup/session.h"
#include "iosbackup_fixture/backup_fixture.h"

namespace orvel::iosbackup::testing {

// Inspects the folder directly as a picked root, without a discovery run. Encrypted fixtures are
// opened with the very password they were built with.
inline std::shared_ptr<BackupSession> openFixture(const std::string& folder,
                                                  const std::vector<test::ios::FixtureFile>& files,
                                                  const test::ios::FixtureOptions& options = {}) {
    test::ios::buildBackup(folder, files, options);
    auto info = BackupDiscovery::inspect(folder, BackupRootKind::picked);
    if (!options.encrypted) return BackupSession::open(info, nullptr);
    auto password = SecretBytes::fromText(options.password);
    return BackupSession::open(info, &password);
}

} // namespace orvel::iosbackup::testing
