// FakePlatform's registry follows the rules of the real store (case, first spelling, default
// value, listing) and its switches drive the failure branches that tests of the installer need.
#include <QtTest>

#include "platform/fake/fakeplatform.h"

using platform::FakePlatform;

class FakePlatformTest : public QObject {
    Q_OBJECT

private slots:
    void registryFollowsTheStoreRules();
    void deniedHivesFailSilently();
    void drivesAndRecordedCalls();
    void runLockIsHeldByAnotherOrByALiveLock();
};

void FakePlatformTest::registryFollowsTheStoreRules()
{
    FakePlatform fake;
    QVERIFY(fake.writeRegistry("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.mra", ".", platform::textValue("mirovarendermra")));
    // Same key and a different case: this must add a second value to the existing key, not create
    // a second key.
    QVERIFY(fake.writeRegistry("hkey_local_machine\\software\\classes\\.MRA", "Count", platform::numberValue(2)));
    QCOMPARE(fake.registryText("HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\.mra", "."), std::string("mirovarendermra"));
    QCOMPARE(fake.registryText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.mra", "count"), std::string("2"));
    const auto entries = fake.listRegistry("\\hkey_local_machine\\software");
    QCOMPARE(entries.size(), std::size_t(2));
    // The key was last written in lower case, yet the listing keeps the spelling of the first
    // write and drops the leading backslash.
    QCOMPARE(entries[0].keyPath, std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.mra"));
    QCOMPARE(entries[1].valueName, std::string("Count"));
    QCOMPARE(fake.registrySubkeys("HKEY_LOCAL_MACHINE\\SOFTWARE"), std::vector<std::string>{"Classes"});
    QVERIFY(fake.removeRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.mra", "COUNT"));
    QVERIFY(!fake.readRegistry("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.mra", "Count"));
    // Two successful writes; the removal above does not count as one. The refused write below
    // comes after this check.
    QCOMPARE(fake.registryWrites.size(), std::size_t(2));
    QVERIFY(!fake.writeRegistry("HKEY_CLASSES_ROOT\\.mra", ".", platform::textValue("x")));
}

void FakePlatformTest::deniedHivesFailSilently()
{
    FakePlatform fake;
    // An entry can be a whole hive or one user's branch under HKEY_USERS, so S-1-5-21-2 is refused
    // while S-1-5-21-1 stays writable.
    fake.deniedHives = {"HKEY_LOCAL_MACHINE", "HKEY_USERS\\S-1-5-21-2"};
    QVERIFY(!fake.writeRegistry("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\x", "v", platform::textValue("x")));
    QVERIFY(!fake.writeRegistry("\\HKEY_USERS\\s-1-5-21-2\\SOFTWARE\\x", "v", platform::textValue("x")));
    QVERIFY(fake.writeRegistry("\\HKEY_USERS\\S-1-5-21-1\\SOFTWARE\\x", "v", platform::textValue("x")));
    QVERIFY(fake.writeRegistry("\\HKEY_CURRENT_USER\\SOFTWARE\\x", "v", platform::textValue("x")));
    QVERIFY(!fake.readRegistry("HKEY_LOCAL_MACHINE\\SOFTWARE\\x", "v"));
    QCOMPARE(fake.registrySubkeys("HKEY_USERS"), std::vector<std::string>{"S-1-5-21-1"});
    // Four writes were tried and two refused; only the accepted ones are recorded.
    QCOMPARE(fake.registryWrites.size(), std::size_t(2));
}

void FakePlatformTest::drivesAndRecordedCalls()
{
    FakePlatform fake;
    fake.drives["/data/"] = {80'000'000'000LL, platform::DriveType::Fixed};
    fake.drives["/media/usb/"] = {200'000'000'000LL, platform::DriveType::Removable};
    QCOMPARE(fake.driveRoots(), (std::vector<std::string>{"/data/", "/media/usb/"}));
    QCOMPARE(fake.freeBytes("/media/usb/"), std::int64_t(200'000'000'000LL));
    QCOMPARE(fake.freeBytes("/nope/"), std::int64_t(-1));
    QCOMPARE(fake.driveType("/nope/"), platform::DriveType::NoRootDir);

    fake.elevationResult = platform::kErrorCancelled;
    QCOMPARE(fake.startElevated("/opt/InstallWizard", "\"a\" \"b\" \"1\" \"0\""), platform::kErrorCancelled);
    // The start is recorded even though it reported a cancellation, with its parameters kept as
    // one unsplit string.
    QCOMPARE(fake.elevations.size(), std::size_t(1));
    QCOMPARE(fake.elevations[0].parameters, std::string("\"a\" \"b\" \"1\" \"0\""));

    fake.libraries["/opt/thumb.dll"] = true;
    bool hadExport = false;
    QVERIFY(fake.registerLibrary("/opt/thumb.dll", &hadExport));
    QVERIFY(hadExport);
    // hadExport is still true from the call before, so the next check proves that a failed
    // registration resets it.
    QVERIFY(!fake.registerLibrary("/opt/missing.dll", &hadExport));
    QVERIFY(!hadExport);
    // The failed attempt is recorded too.
    QCOMPARE(fake.registeredLibraries.size(), std::size_t(2));
}

void FakePlatformTest::runLockIsHeldByAnotherOrByALiveLock()
{
    FakePlatform fake;
    fake.runLockHeld = true;
    QVERIFY(fake.acquireRunLock(5000).status == platform::RunLockStatus::Held);
    // A lock held by another run is not counted here; the count covers locks handed out by this
    // fake.
    QCOMPARE(fake.heldRunLocks(), 0);

    // Free: one lock at a time, as on the real system, until it is destroyed.
    fake.runLockHeld = false;
    // Keeping the lock member is what holds the lock: the rest of the result is gone after this
    // line.
    auto lock = fake.acquireRunLock(0).lock;
    QVERIFY(lock);
    QCOMPARE(fake.heldRunLocks(), 1);
    QVERIFY(fake.acquireRunLock(100).status == platform::RunLockStatus::Held);
    lock.reset();
    QCOMPARE(fake.heldRunLocks(), 0);

    // Something in the lock's place: no run takes it, and the reason comes along.
    fake.runLockUnusable = "a folder is in place of the lock file";
    const auto refused = fake.acquireRunLock(0);
    QVERIFY(refused.status == platform::RunLockStatus::Unusable && !refused.lock);
    QCOMPARE(refused.detail, fake.runLockUnusable);
    QCOMPARE(fake.heldRunLocks(), 0);
    // Every attempt leaves its wait time in call order, whether it was held, granted or unusable.
    QCOMPARE(fake.runLockWaits, (std::vector<unsigned>{5000, 0, 100, 0}));
}

QTEST_GUILESS_MAIN(FakePlatformTest)
#include "test_fakeplatform.moc"
