/*
 * Supplies one shared table of file names, each paired with a NameScope and the four results the
 * case modes must give, for tests to loop over. The rows fix the rules the converter is held to:
 * only the text after the last dot is the extension, a leading dot starts the name rather than an
 * extension, a trailing dot leaves an empty extension, and a name with no dot has nothing for
 * ExtensionOnly to change.
 */
#pragma once

#include "core/naming/CaseRules.h"

#include <QString>

#include <array>
#include <vector>

// Names with what each case mode makes of them in each scope: no dot, a leading dot, several
// dots, a trailing dot and a plain name with an extension.
struct ScopeCase {
    const char* name;
    quillfern::NameScope scope;
    // Where the scope excludes every letter, all four entries equal the input, as in the read ME
    // and notes. rows under ExtensionOnly.
    std::array<const char*, 4> expected; // UPPER, lower, Proper, Sentence
};

// The vector is a function-local static, built once on the first call and returned by reference,
// so every caller reads the same rows without copying them.
inline const std::vector<ScopeCase>& ScopeCases()
{
    using quillfern::NameScope;
    static const std::vector<ScopeCase> cases = {
        {"IMG_0001.JPG", NameScope::Whole, {"IMG_0001.JPG", "img_0001.jpg", "Img_0001.jpg", "Img_0001.jpg"}},
        {"IMG_0001.JPG", NameScope::NameOnly, {"IMG_0001.JPG", "img_0001.JPG", "Img_0001.JPG", "Img_0001.JPG"}},
        {"IMG_0001.JPG", NameScope::ExtensionOnly, {"IMG_0001.JPG", "IMG_0001.jpg", "IMG_0001.Jpg", "IMG_0001.Jpg"}},
        {"my HOLIDAY photo.Jpg", NameScope::NameOnly,
            {"MY HOLIDAY PHOTO.Jpg", "my holiday photo.Jpg", "My Holiday Photo.Jpg", "My holiday photo.Jpg"}},
        {"archive.tar.GZ", NameScope::Whole, {"ARCHIVE.TAR.GZ", "archive.tar.gz", "Archive.tar.gz", "Archive.tar.gz"}},
        {"archive.tar.GZ", NameScope::NameOnly, {"ARCHIVE.TAR.GZ", "archive.tar.GZ", "Archive.tar.GZ", "Archive.tar.GZ"}},
        {"archive.tar.GZ", NameScope::ExtensionOnly, {"archive.tar.GZ", "archive.tar.gz", "archive.tar.Gz", "archive.tar.Gz"}},
        {"read ME", NameScope::NameOnly, {"READ ME", "read me", "Read Me", "Read me"}},
        {"read ME", NameScope::ExtensionOnly, {"read ME", "read ME", "read ME", "read ME"}},
        {".Profile", NameScope::NameOnly, {".PROFILE", ".profile", ".profile", ".profile"}},
        {".Profile", NameScope::ExtensionOnly, {".Profile", ".Profile", ".Profile", ".Profile"}},
        {"notes.", NameScope::ExtensionOnly, {"notes.", "notes.", "notes.", "notes."}},
        {"Notes.", NameScope::NameOnly, {"NOTES.", "notes.", "Notes.", "Notes."}},
    };
    return cases;
}
