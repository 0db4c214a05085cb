// The rules of a download that the window shell follows: the name a server or page gives made a
// safe name, the numbered names of a taken one, the folder, the free name taken at the end, and
// what the notice says.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "console/download_notice.h"
#include "downloads/download_body.h"
#include "downloads/download_folder.h"
#include "downloads/download_name.h"
#include "downloads/download_placement.h"
#include "downloads/response_kind.h"

namespace zelvarion::downloads {
namespace {

bool valid_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        }
        at += length;
    }
    return true;
}

TEST(DownloadName, HostileNamesBecomeOneSafeName) {
    const std::string ae = "\xC3\xA4";        // ä, two bytes
    const std::string euro = "\xE2\x82\xAC";  // €, three bytes
    const struct {
        std::string given;
        std::string safe;
    } cases[] = {
        {"Ergebnisse.csv", "Ergebnisse.csv"},
        {"Läufer " + ae + ".csv", "Läufer " + ae + ".csv"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..\\..\\Windows\\win.ini", "_.._Windows_win.ini"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "Download"},
        {".", "Download"},
        {"...", "Download"},
        {"", "Download"},
        {" . . ", "Download"},
        {".bashrc", "bashrc"},
        {"..hidden.csv", "hidden.csv"},
        {"  Liste.csv  ", "Liste.csv"},
        {"Liste.csv...", "Liste.csv"},
        {std::string("a\0b.csv", 7), "a_b.csv"},
        {"a\nb\r\t.csv", "a_b__.csv"},
        {"a\x7F"
         "b.csv",
         "a_b.csv"},
        {"a\xC2\x85"
         "b.csv",
         "a_b.csv"},  // NEL, a C1 control
        {"exe\xE2\x80\xAE"
         "vsc.txt",
         "exe_vsc.txt"},  // right-to-left override
        {"a\xE2\x81\xA6"
         "b.csv",
         "a_b.csv"},  // isolate
        {"a<b>c:d\"e|f?g*h.csv", "a_b_c_d_e_f_g_h.csv"},
        {"\xFF\xFE"
         "daten.csv",
         "__daten.csv"},  // not UTF-8
        {"a\xC3"
         ".csv",
         "a_.csv"},                       // cut inside a character
        {"\xED\xA0\x80.csv", "___.csv"},  // a surrogate's encoding
        {"\xC0\xAF.csv", "__.csv"},       // an over-long "/"
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"NUL.tar.gz", "_NUL.tar.gz"},
        {"Aux", "_Aux"},
        {"prn.csv", "_prn.csv"},
        {"COM1", "_COM1"},
        {"com9.log", "_com9.log"},
        {"LPT1.txt", "_LPT1.txt"},
        {"CON .txt", "_CON .txt"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"nul_liste.csv", "nul_liste.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safe_download_name(c.given), c.safe) << "given: " << c.given;
    }
}

TEST(DownloadName, AnOverLongNameIsCutBeforeItsExtensionBetweenCharacters) {
    const std::string ae = "\xC3\xA4";
    const struct {
        std::string given;
        std::size_t stem_bytes;  // of the result, before ".csv"
    } cases[] = {
        {std::string(300, 'a') + ".csv", 251},
        {std::string(251, 'a') + ".csv", 251},
        {std::string(1, 'b') +
             [&] {
                 std::string s;
                 for (int i = 0; i < 200; ++i) s += ae;
                 return s;
             }() +
             ".csv",
         251},
        {[&] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += ae;
             return s;
         }() +
             ".csv",
         250},
        // A cut that ends at a dot or space drops it, as Windows would ("aaa..csv" otherwise).
        {std::string(250, 'a') + ".bbbbb.csv", 250},
        {std::string(249, 'a') + "  bbbbb.csv", 249},
        {std::string(248, 'a') + ". .bbbbb.csv", 248},
    };
    for (const auto& c : cases) {
        const std::string safe = safe_download_name(c.given);
        EXPECT_LE(safe.size(), 255u);
        ASSERT_TRUE(safe.ends_with(".csv")) << safe;
        EXPECT_EQ(safe.size() - 4, c.stem_bytes) << safe;
        EXPECT_TRUE(valid_utf8(safe)) << safe;
    }
    // An "extension" longer than a name's share is part of the name and is cut too.
    const std::string long_extension = "x." + std::string(400, 'e');
    const std::string safe = safe_download_name(long_extension);
    EXPECT_EQ(safe.size(), 255u);
    EXPECT_TRUE(safe.starts_with("x.eee"));
    // The numbers still fit within the limit, and the extension stays.
    const std::string numbered =
        numbered_name(safe_download_name(std::string(300, 'a') + ".csv"), 12);
    EXPECT_EQ(numbered.size(), 255u);
    EXPECT_TRUE(numbered.ends_with(" (12).csv")) << numbered;
}

TEST(DownloadName, ATakenNameIsNumberedBeforeItsExtension) {
    const struct {
        const char* name;
        unsigned attempt;
        const char* numbered;
    } cases[] = {
        {"Ergebnis.csv", 0, "Ergebnis.csv"},
        {"Ergebnis.csv", 1, "Ergebnis (1).csv"},
        {"Ergebnis.csv", 2, "Ergebnis (2).csv"},
        {"Ergebnis", 3, "Ergebnis (3)"},
        {"daten.tar.gz", 1, "daten (1).tar.gz"},
        {"daten.TAR.XZ", 1, "daten (1).TAR.XZ"},
        {"bericht.v2.pdf", 1, "bericht.v2 (1).pdf"},
        {"a.gz", 1, "a (1).gz"},
        {"_CON.txt", 1, "_CON (1).txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.attempt), c.numbered);
}

TEST(DownloadName, TheTemporaryFileIsHiddenInTheFolderAndEndsInSixX) {
    EXPECT_EQ(temporary_name_pattern("Ergebnis.csv", 0), ".Ergebnis.csv.XXXXXX.part");
    EXPECT_EQ(temporary_name_pattern("Ergebnis.csv", 11), ".Ergebnis.csv.XXXXXX.part");
}

TEST(DownloadName, TheTemporaryNameLeavesRoomForTheEnginesSuffix) {
    // A final name of the whole 255 bytes still has a temporary name that fits with the
    // engine's suffix on it; multi-byte characters are never split.
    const std::string umlauts = [] {
        std::string text;
        for (int i = 0; i < 127; ++i) text += "\xc3\xa4";
        return text + "a";
    }();
    for (const std::size_t suffix : {0u, 11u, 40u}) {
        for (const std::string& name : {std::string(255, 'a'), std::string(250, 'b'), umlauts}) {
            const std::string pattern = temporary_name_pattern(name, suffix);
            EXPECT_LE(pattern.size() + suffix, 255u) << suffix;
            EXPECT_GE(pattern.size() + suffix, 252u) << suffix;
            EXPECT_TRUE(pattern.starts_with("."));
            EXPECT_TRUE(pattern.ends_with(".XXXXXX.part"));
            EXPECT_TRUE(valid_utf8(pattern));
        }
    }
}

TEST(DownloadBody, ABodyShorterThanItsAnnouncedLengthIsCutShort) {
    const struct {
        BodyReceipt receipt;
        bool cut_short;
    } cases[] = {
        {{.received = 5000, .announced_length = 100000}, true},
        {{.received = 99999, .announced_length = 100000}, true},
        {{.received = 100000, .announced_length = 100000}, false},
        {{.received = 0, .announced_length = 1}, true},
        // No length announced (chunked, or a body up to the connection's end).
        {{.received = 5000, .announced_length = 0}, false},
        {{.received = 0, .announced_length = 0}, false},
        // A coded body's length counts coded bytes; the file holds fewer or more decoded ones.
        {{.received = 1, .announced_length = 21, .content_coded = true}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body_cut_short(c.receipt), c.cut_short)
            << c.receipt.received << " of " << c.receipt.announced_length;
    }
}

TEST(DownloadFolder, TheXdgFolderElseDownloadsInTheHomeFolder) {
    using Maybe = std::optional<std::string>;
    const struct {
        Maybe xdg, home, folder;
    } cases[] = {
        {"/home/anna/Herunterladen", "/home/anna", "/home/anna/Herunterladen"},
        {std::nullopt, "/home/anna", "/home/anna/Downloads"},
        {std::nullopt, "/home/anna/", "/home/anna/Downloads"},
        {"Herunterladen", "/home/anna", "/home/anna/Downloads"},
        {"", "/home/anna", "/home/anna/Downloads"},
        {std::nullopt, "/", "/Downloads"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "relativ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(download_folder(c.xdg, c.home), c.folder);
}

// A folder of names, renamed into as the system does without replacing.
struct Folder {
    std::set<std::string> files;
    std::set<std::string> failing;
    RenameResult rename(const std::string& from, const std::string& to) {
        if (failing.contains(to)) return RenameResult::Failed;
        if (files.contains(to)) return RenameResult::Taken;
        files.erase(from);
        files.insert(to);
        return RenameResult::Done;
    }
};

TEST(DownloadPlacement, TheFileTakesTheFirstFreeNumberAndNeverReplacesOne) {
    Folder folder{{"/d/.tmp", "/d/Liste.csv", "/d/Liste (1).csv", "/d/Liste (3).csv"}, {}};
    const auto rename = [&](const std::string& from, const std::string& to) {
        return folder.rename(from, to);
    };
    EXPECT_EQ(place_download("/d/.tmp", "/d", "Liste.csv", rename), "Liste (2).csv");
    EXPECT_EQ(folder.files, (std::set<std::string>{"/d/Liste.csv", "/d/Liste (1).csv",
                                                   "/d/Liste (2).csv", "/d/Liste (3).csv"}));
    folder.files.insert("/d/.tmp2");
    EXPECT_EQ(place_download("/d/.tmp2", "/d/", "Neu.csv", rename), "Neu.csv");

    folder.files.insert("/d/.tmp3");
    folder.failing.insert("/d/Neu (1).csv");
    EXPECT_EQ(place_download("/d/.tmp3", "/d", "Neu.csv", rename), std::unexpected(false));
    EXPECT_TRUE(folder.files.contains("/d/.tmp3"));

    unsigned tries = 0;
    const auto all_taken = [&](const std::string&, const std::string&) {
        ++tries;
        return RenameResult::Taken;
    };
    EXPECT_EQ(place_download("/d/.t", "/d", "x.csv", all_taken), std::unexpected(true));
    EXPECT_EQ(tries, 10'001u);
}

TEST(ResponseKind, AnAttachmentOrATypeTheEngineCannotShowIsSaved) {
    const struct {
        const char* disposition;
        bool attachment;
    } cases[] = {
        {"attachment", true},
        {"attachment; filename=\"a.csv\"", true},
        {"  Attachment ;filename=a.csv", true},
        {"ATTACHMENT", true},
        {"inline", false},
        {"inline; filename=attachment.csv", false},
        {"", false},
        {"attachments", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asks_to_be_saved(c.disposition), c.attachment) << c.disposition;
    const struct {
        const char* type;
        bool shown;
    } types[] = {
        {"text/html", true},
        {"text/html; charset=utf-8", true},
        {"TEXT/CSV", true},
        {"image/png", true},
        {"application/xhtml+xml", true},
        {"application/pdf", true},
        {"video/webm", true},
        {"application/json ; x=1", true},
        {"application/octet-stream", false},
        {"application/zip", false},
        {"application/vnd.ms-excel", false},
        {"", false},
        {"application/xml-dtd", false},
    };
    for (const auto& t : types) EXPECT_EQ(engine_shows_type(t.type), t.shown) << t.type;
    EXPECT_TRUE(save_answer(true, true));
    EXPECT_TRUE(save_answer(false, false));
    EXPECT_FALSE(save_answer(false, true));
}

TEST(DownloadNotice, SaysWhereTheFileWentOrWhyItFailed) {
    using F = DownloadFailure;
    const struct {
        DownloadOutcome outcome;
        const char* message;
    } cases[] = {
        {{true, "Liste (1).csv", "/home/anna/Downloads"},
         "„Liste (1).csv“ wurde im Ordner „/home/anna/Downloads“ gespeichert."},
        {{false, "Liste.csv", "/home/anna/Downloads", F::FolderNotWritable},
         "„Liste.csv“ wurde nicht gespeichert. In den Ordner „/home/anna/Downloads“ kann nicht "
         "geschrieben werden."},
        {{false, "Liste.csv", "", F::FolderNotWritable},
         "„Liste.csv“ wurde nicht gespeichert. Es gibt keinen Download-Ordner."},
        {{false, "Liste.csv", "/mnt/usb", F::DiskFull},
         "„Liste.csv“ wurde nicht gespeichert. Auf dem Datenträger des Ordners „/mnt/usb“ ist kein "
         "Platz mehr frei."},
        {{false, "Liste.csv", "/d", F::ServerError, 500},
         "„Liste.csv“ wurde nicht gespeichert. Der Server hat die Datei nicht geliefert "
         "(HTTP-Status 500)."},
        {{false, "Liste.csv", "/d", F::ConnectionLost},
         "„Liste.csv“ wurde nicht gespeichert. Die Verbindung zum Server ist abgebrochen, bevor "
         "die Datei vollständig war."},
        {{false, "Liste.csv", "/d", F::Cancelled},
         "„Liste.csv“ wurde nicht gespeichert. Der Download wurde abgebrochen."},
    };
    for (const auto& c : cases) EXPECT_EQ(download_notice::message(c.outcome), c.message);

    const struct {
        DownloadOutcome outcome;
        const char* title;
    } titles[] = {
        {{true, "Liste (1).csv", "/d"}, "„Liste (1).csv“ gespeichert"},
        {{false, "Liste.csv", "/d", F::FolderNotWritable},
         "„Liste.csv“ nicht gespeichert – Ordner nicht beschreibbar"},
        {{false, "Liste.csv", "/d", F::DiskFull},
         "„Liste.csv“ nicht gespeichert – Datenträger voll"},
        {{false, "Liste.csv", "/d", F::ServerError, 503},
         "„Liste.csv“ nicht gespeichert – Serverfehler"},
        {{false, "Liste.csv", "/d", F::ConnectionLost},
         "„Liste.csv“ nicht gespeichert – Verbindung abgebrochen"},
        {{false, "Liste.csv", "/d", F::Cancelled}, "„Liste.csv“ nicht gespeichert – abgebrochen"},
    };
    for (const auto& c : titles) EXPECT_EQ(download_notice::title(c.outcome), c.title);
}

}  // namespace
}  // namespace zelvarion::downloads
