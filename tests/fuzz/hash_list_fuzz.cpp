// The hash list's reader: any text is refused, or reads as a list that, written again, reads
// back as the same list and is then written the same way; every entry's index finds it.
// Input: the list's text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/hash_list.h"

namespace {

using namespace mendlet;

// Aborting makes the fuzzer record the input as a crash, and unlike assert it also works in builds
// with NDEBUG.
void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "hash_list: %s\n", what);
    std::abort();
}

// The order of entries counts. A field added to HashEntry has to be compared here as well, or its
// loss in a round trip would pass this comparison.
bool SameEntries(const std::vector<HashEntry>& a, const std::vector<HashEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Path != b[i].Path || a[i].Size != b[i].Size || a[i].Hash != b[i].Hash || a[i].Kind != b[i].Kind ||
            a[i].TargetSize != b[i].TargetSize || a[i].FileTime != b[i].FileTime || a[i].TargetName != b[i].TargetName ||
            a[i].WholeHash != b[i].WholeHash)
            return false;
    }
    return true;
}

bool Same(const HashList& a, const HashList& b) {
    return a.Version == b.Version && a.FromVersion == b.FromVersion && a.UpdateLanguage == b.UpdateLanguage &&
           a.ToVersion == b.ToVersion && SameEntries(a.Controls, b.Controls) && SameEntries(a.Pads, b.Pads) &&
           SameEntries(a.Produced, b.Produced) && SameEntries(a.Sources, b.Sources);
}

// Accepts just the written form of 32 bytes: 64 hex digits, letters in lower case.
bool IsHash(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// With bound set, entries must also carry a valid kind and target name, which PAD entries have
// from version 3 on.
void CheckEntries(const std::vector<HashEntry>& entries, bool bound) {
    const HashIndex index(entries);
    Check(index.Unique(), "a path listed twice in one kind of entry");
    for (const HashEntry& entry : entries) {
        Check(!entry.Path.empty(), "an entry without a path");
        Check(IsHash(entry.Hash), "a hash of another form");
        // Compares addresses, not contents: the index has to lead to this very element of the
        // vector, so an equal copy would not do.
        Check(index.Find(entry.Path) == &entry, "the index does not find an entry by its own path");
        if (!bound) continue;
        Check(entry.Kind == 'A' || entry.Kind == 'P' || entry.Kind == 'D', "a PAD file bound to another kind");
        Check(!entry.TargetName.empty() && entry.TargetName.find('|') == std::string::npos,
              "a target name empty or holding \"|\"");
    }
}

}  // namespace

// A refused text ends the run quietly, since refusal is a valid answer. An accepted one is checked
// first for the rules of its version, then for its round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built with an explicit size, so zero bytes inside the input reach the parser instead of
    // ending the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    HashList list;
    if (!ParseHashList(text, list)) return 0;
    Check(list.Version >= 2 && list.Version <= kHashListVersion, "a version neither 2, 3 nor 4");
    const bool bound = list.Version >= kBindingHashListVersion;
    if (!bound)
        Check(list.Controls.empty() && list.FromVersion.empty() && list.UpdateLanguage.empty() && list.ToVersion.empty(),
              "a list of version 2 with version 3's header or control files");
    // Only the PAD entries are ever checked as bound; the other three kinds need just a unique
    // path and a well-formed hash.
    CheckEntries(list.Controls, false);
    CheckEntries(list.Pads, bound);
    CheckEntries(list.Produced, false);
    CheckEntries(list.Sources, false);
    // The old copies are named whole from version 4 on, and only then.
    for (const HashEntry& source : list.Sources)
        Check(list.Version >= kWholeSourcesHashListVersion ? IsHash(source.WholeHash) : source.WholeHash.empty(),
              "an old copy's piece hash where the version has none, or none where it has");

    // The writing is not compared with the input, which may be accepted in another form, such as
    // with bare LF line ends. Instead the list must survive being written and read.
    const std::string written = FormatHashList(list);
    HashList again;
    Check(ParseHashList(written, again), "the list written does not read back");
    Check(Same(list, again), "the list written reads back as another");
    // Comparing the two writings also catches a difference in something that is written but that
    // Same does not look at.
    Check(FormatHashList(again) == written, "the list read back is written otherwise");
    return 0;
}
