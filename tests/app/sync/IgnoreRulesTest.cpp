/*
 * Checks the ignore decisions of IgnoreRules at each level: a name alone against an ordered set of
 * name rules, a set of resource values, real items on disk, and whether a name under a given
 * parent counts as a regular item for the signed-in user. Each parameterised row carries a label,
 * which PrintTo and the name generator turn into the test name, so a failing row is named in the
 * output. The disk tests build items in a temporary folder. They compare shouldIgnoreItem with and
 * without being told the item's kind, and compare shouldIgnoreAbsentItem for paths where nothing
 * exists. The last test reads the regular-item rule through a SyncController, across a sign-in and
 * sign-out and from another thread.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "SyncControllerTestSupport.h"
#include "app/sync/IgnoreRules.h"

using namespace synctest;

namespace {

using IgnoreRules::NameRule;

// One row: the name given to nameRule and the rule it must return, or nullopt when no rule matches
// and the name is kept.
struct NameCase {
    const char* label;
    QString name;
    std::optional<NameRule> rule;
};

// Lets gtest print a row by its label instead of by its members.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class NameRules : public ::testing::TestWithParam<NameCase> {};

// Each name yields at most one rule, and where two would match, the earlier one wins. The
// lockBeforeTmp row shows this: "~$a.tmp" has both the lock prefix and the temporary extension and
// gets lockFilePrefix.
TEST_P(NameRules, FirstMatchingRuleDecides) {
    const NameCase& c = GetParam();
    EXPECT_EQ(IgnoreRules::nameRule(c.name), c.rule) << c.name.toStdString();
}

// The rows pin down the edges of each rule. Matching is case-sensitive ("~lock.TMP", "Desktop.ini"
// and "Thumbs.db" are kept). A reserved name must be the whole name ("x.ovmd.db" is kept, and
// "Icon" is reserved only with its trailing carriage return). A temporary extension must be the
// last one and follow a stem (".tmp" and "a.tmp.txt" are kept). Only some punctuation is
// forbidden: the left single quote but not the right one, and neither the double quote nor the
// colon.
INSTANTIATE_TEST_SUITE_P(
    IgnoreRules, NameRules,
    ::testing::Values(
        NameCase{"empty", QString(), NameRule::emptyName},
        NameCase{"download", QStringLiteral(".download"), NameRule::reservedName},
        NameCase{"dsStore", QStringLiteral(".DS_Store"), NameRule::reservedName},
        NameCase{"temporaryItems", QStringLiteral(".TemporaryItems"), NameRule::reservedName},
        NameCase{"iconWithCarriageReturn", QStringLiteral("Icon\r"), NameRule::reservedName},
        NameCase{"iconPlain", QStringLiteral("Icon"), std::nullopt},
        NameCase{"marker", QStringLiteral(".ovmd.db"), NameRule::reservedName},
        NameCase{"markerInLongerName", QStringLiteral("x.ovmd.db"), std::nullopt},
        NameCase{"officeLock", QStringLiteral("~$report.docx"), NameRule::lockFilePrefix},
        NameCase{"libreOfficeLock", QStringLiteral(".~lock.a.odt#"), NameRule::lockFilePrefix},
        NameCase{"tildeTmp", QStringLiteral("~lock.tmp"), NameRule::temporaryLockFile},
        NameCase{"tildeText", QStringLiteral("~notes.txt"), std::nullopt},
        NameCase{"tildeTmpUpperCase", QStringLiteral("~lock.TMP"), std::nullopt},
        NameCase{"desktopIni", QStringLiteral("desktop.ini"), NameRule::windowsMetadata},
        NameCase{"thumbsDb", QStringLiteral("thumbs.db"), NameRule::windowsMetadata},
        NameCase{"desktopIniCapital", QStringLiteral("Desktop.ini"), std::nullopt},
        NameCase{"thumbsDbCapital", QStringLiteral("Thumbs.db"), std::nullopt},
        NameCase{"reportTmp", QStringLiteral("report.tmp"), NameRule::temporaryExtension},
        NameCase{"partialDownload", QStringLiteral("movie.mp4.crdownload"), NameRule::temporaryExtension},
        NameCase{"tmpInside", QStringLiteral("a.tmp.txt"), std::nullopt},
        NameCase{"onlyExtension", QStringLiteral(".tmp"), std::nullopt},
        NameCase{"asterisk", QStringLiteral("a*b"), NameRule::forbiddenCharacter},
        NameCase{"verticalLine", QStringLiteral("a|b"), NameRule::forbiddenCharacter},
        NameCase{"question", QStringLiteral("why?"), NameRule::forbiddenCharacter},
        NameCase{"backslash", QStringLiteral("a\\b"), NameRule::forbiddenCharacter},
        NameCase{"angleBrackets", QStringLiteral("<b>"), NameRule::forbiddenCharacter},
        NameCase{"leftSingleQuote", QStringLiteral("it\u2018s"), NameRule::forbiddenCharacter},
        NameCase{"rightSingleQuote", QStringLiteral("it\u2019s"), std::nullopt},
        NameCase{"doubleQuote", QStringLiteral("say \"hi\""), std::nullopt},
        NameCase{"colon", QStringLiteral("a:b"), std::nullopt},
        NameCase{"nonAsciiWithSpaces", QStringLiteral("Grüße aus Zürich.txt"), std::nullopt},
        NameCase{"lockBeforeTmp", QStringLiteral("~$a.tmp"), NameRule::lockFilePrefix}),
    [](const auto& info) { return std::string(info.param.label); });

// A set of resource values and whether ignoresByResourceValues must turn the item away.
struct ValuesCase {
    const char* label;
    IgnoreRules::ResourceValues values;
    bool ignored;
};

void PrintTo(const ValuesCase& c, std::ostream* os) { *os << c.label; }

class ResourceValueRules : public ::testing::TestWithParam<ValuesCase> {};

// Every row except plain changes exactly one value of the plain row, and each of those changes
// alone makes the item ignored.
TEST_P(ResourceValueRules, IgnoreWhatCannotBeSyncedSafely) {
    EXPECT_EQ(IgnoreRules::ignoresByResourceValues(GetParam().values), GetParam().ignored);
}

INSTANTIATE_TEST_SUITE_P(
    IgnoreRules, ResourceValueRules,
    ::testing::Values(ValuesCase{"plain", {false, true, true, false, false}, false},
                      ValuesCase{"symbolicLink", {true, true, true, false, false}, true},
                      ValuesCase{"alias", {false, true, true, true, false}, true},
                      ValuesCase{"hidden", {false, true, true, false, true}, true},
                      ValuesCase{"readOnly", {false, false, true, false, false}, true},
                      ValuesCase{"writeOnly", {false, true, false, false, false}, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Makes real items in a temporary folder so that the rules that look at the disk can be checked.
class IgnoreOnDisk : public ::testing::Test {
protected:
    // Writes a file with the given content and returns its path; a failed open is recorded by
    // EXPECT_TRUE, but the caller still gets the path.
    QString make(const QString& name, const QByteArray& content = "x") {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // QTemporaryDir replaces the XXXXXX of the template with a unique suffix and removes the
    // folder when the fixture ends.
    QTemporaryDir dir{QStringLiteral("/dev/shm/ignore-XXXXXX")};
};

TEST_F(IgnoreOnDisk, ReadsWhatTheItemIs) {
    const QString plain = make(QStringLiteral("plain.txt"));
    const QString hidden = make(QStringLiteral(".profile"));
    const QString link = dir.filePath(QStringLiteral("link"));
    // A symbolic link pointing at plain.txt, so its own values differ from those of its target.
    ASSERT_TRUE(QFile::link(plain, link));
    QDir(dir.path()).mkdir(QStringLiteral("Folder"));

    const auto plainValues = IgnoreRules::readResourceValues(plain);
    ASSERT_TRUE(plainValues);
    EXPECT_EQ(plainValues->isSymbolicLink, false);
    EXPECT_EQ(plainValues->isHidden, false);
    EXPECT_EQ(plainValues->isReadable, true);
    EXPECT_EQ(plainValues->isWritable, true);
    EXPECT_EQ(IgnoreRules::readResourceValues(hidden)->isHidden, true);
    EXPECT_EQ(IgnoreRules::readResourceValues(link)->isSymbolicLink, true);
    // A path with nothing there gives no values at all rather than a set of false ones.
    EXPECT_FALSE(IgnoreRules::readResourceValues(dir.filePath(QStringLiteral("missing"))).has_value());

    // A name's own rule decides even when nothing is there ("gone.tmp/", "~$gone.docx").
    // Hiddenness, by contrast, comes from the disk: ".profile" is ignored but the missing ".gone"
    // is not. A trailing slash changes nothing, and "Thumbs.db" is kept because the rule matches
    // only the lower-case name.
    struct { QString path; bool ignored; } table[] = {
        {plain, false},
        {hidden, true},
        {link, true},
        {dir.filePath(QStringLiteral("Folder")), false},
        {dir.filePath(QStringLiteral("Folder/")), false},
        {dir.filePath(QStringLiteral("missing")), false},
        {make(QStringLiteral("draft.tmp")), true},
        {make(QStringLiteral("Thumbs.db")), false},
        {dir.filePath(QStringLiteral(".profile/")), true},
        {dir.filePath(QStringLiteral(".gone")), false},
        {dir.filePath(QStringLiteral("gone.tmp/")), true},
        {dir.filePath(QStringLiteral("~$gone.docx")), true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(IgnoreRules::shouldIgnoreItem(row.path), row.ignored);
        // Told that it is a plain file or folder, as the engine's scan finds, it answers the same
        // without looking at what the item is.
        if (row.path != link) {
            // The link row is left out here, because telling the function the link is a plain item
            // would remove the very fact that makes it ignored.
            EXPECT_EQ(IgnoreRules::shouldIgnoreItem(row.path, true), row.ignored);
        }
        // Known to be absent, it is decided without the disk as the disk's nothing decides it.
        if (!QFileInfo::exists(QDir::cleanPath(row.path))) {
            // Reached only for paths where nothing exists once cleanPath has dropped any trailing
            // slash: "missing", ".gone", "gone.tmp/" and "~$gone.docx". Each must get the same
            // answer as from shouldIgnoreItem.
            EXPECT_EQ(IgnoreRules::shouldIgnoreAbsentItem(row.path), row.ignored);
        }
    }
}

// A link is ignored even when the path it points to does not exist.
TEST_F(IgnoreOnDisk, ALinkToAMissingTargetIsIgnored) {
    const QString link = dir.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), link));
    EXPECT_TRUE(IgnoreRules::shouldIgnoreItem(link));
}

TEST_F(IgnoreOnDisk, ItemsWithoutAccessAreIgnored) {
    // The superuser passes access checks whatever the mode bits are, so the access rule could not
    // show; the test is skipped for it.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may read and write everything";
    const QString readOnly = make(QStringLiteral("readonly.txt"));
    // 0444 takes write permission away from everyone, which alone is enough to ignore the file.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    EXPECT_TRUE(IgnoreRules::shouldIgnoreItem(readOnly));
    QDir(dir.path()).mkdir(QStringLiteral("Locked"));
    const QString locked = dir.filePath(QStringLiteral("Locked"));
    // 0555 leaves the folder readable and enterable but not writable, and that alone makes it
    // ignored.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    EXPECT_TRUE(IgnoreRules::shouldIgnoreItem(locked));
}

// A name, its parent folder's name (empty at the top level) and the signed-in user, or nullopt for
// nobody.
struct RegularCase {
    const char* label;
    QString name;
    QString parent;
    std::optional<QString> user;
    bool regular;
};

void PrintTo(const RegularCase& c, std::ostream* os) { *os << c.label; }

class RegularItems : public ::testing::TestWithParam<RegularCase> {};

TEST_P(RegularItems, SystemFoldersAreNotRegular) {
    const RegularCase& c = GetParam();
    // The top-level names root, users and public are never regular, signed in or not, while public
    // is regular anywhere else. The user's own name is irregular only directly below users and
    // only with the same case; with nobody signed in, there is no own folder to exclude.
    EXPECT_EQ(IgnoreRules::isRegularItem(c.name, c.parent, c.user), c.regular);
}

// The signed-in user of most rows.
const QString anna = QStringLiteral("anna");

INSTANTIATE_TEST_SUITE_P(
    IgnoreRules, RegularItems,
    ::testing::Values(RegularCase{"topRoot", QStringLiteral("root"), {}, anna, false},
                      RegularCase{"topUsers", QStringLiteral("users"), {}, anna, false},
                      RegularCase{"topPublic", QStringLiteral("public"), {}, anna, false},
                      RegularCase{"topOther", QStringLiteral("Photos"), {}, anna, true},
                      RegularCase{"topPublicWithoutUser", QStringLiteral("public"), {}, std::nullopt, false},
                      RegularCase{"publicBelowFolder", QStringLiteral("public"), QStringLiteral("Docs"), anna, true},
                      RegularCase{"ownFolderBelowUsers", anna, QStringLiteral("users"), anna, false},
                      RegularCase{"ownNameBelowOtherFolder", anna, QStringLiteral("Docs"), anna, true},
                      RegularCase{"otherUserBelowUsers", QStringLiteral("ben"), QStringLiteral("users"), anna, true},
                      RegularCase{"caseDiffers", QStringLiteral("Anna"), QStringLiteral("users"), anna, true},
                      RegularCase{"nobodySignedIn", anna, QStringLiteral("users"), std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.label); });

// isSystemFolder takes a name and a full path. Root and users are system folders at any depth, and
// a folder with an empty path is one whatever its name. Neither "/" nor "/public" nor the
// capitalised "Users" makes one.
TEST(SystemFolders, RootUsersAndPathlessFolders) {
    struct { QString name; QString path; bool system; } table[] = {
        {QStringLiteral("root"), QStringLiteral("/a/b"), true},
        {QStringLiteral("users"), QStringLiteral("/deep/inside/users"), true},
        {QStringLiteral("Docs"), QString(), true},
        {QStringLiteral("Docs"), QStringLiteral("/"), false},
        {QStringLiteral("Docs"), QStringLiteral("/users/anna/Docs"), false},
        {QStringLiteral("public"), QStringLiteral("/public"), false},
        {QStringLiteral("Users"), QStringLiteral("/Users"), false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE((row.name + u' ' + row.path).toStdString());
        EXPECT_EQ(IgnoreRules::isSystemFolder(row.name, row.path), row.system);
    }
}

// The controller answers from the signed-in user it last learnt, also on the engine's threads.
class ControllerRegularItems : public SyncControllerFixture {};

TEST_F(ControllerRegularItems, FollowTheSignedInUser) {
    SyncController& c = make();
    // The controller as the fixture makes it already treats anna below users as the own folder,
    // and gives the same answer on a separate thread.
    EXPECT_FALSE(c.isRegularItem(QStringLiteral("anna"), QStringLiteral("users")));
    bool regularOnEngineThread = false;
    std::thread engine([&] { regularOnEngineThread = c.isRegularItem(QStringLiteral("anna"), QStringLiteral("users")); });
    engine.join();
    EXPECT_FALSE(regularOnEngineThread);

    // After ben signs in, anna's folder is an ordinary one and ben's is excluded; after signing
    // out, no user folder is excluded.
    signIn(QStringLiteral("ben"));
    EXPECT_TRUE(c.isRegularItem(QStringLiteral("anna"), QStringLiteral("users")));
    EXPECT_FALSE(c.isRegularItem(QStringLiteral("ben"), QStringLiteral("users")));
    signOut();
    EXPECT_TRUE(c.isRegularItem(QStringLiteral("ben"), QStringLiteral("users")));
}

}  // namespace
