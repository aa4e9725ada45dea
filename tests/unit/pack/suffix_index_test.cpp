#include "pack/suffix_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

// The length of the longest prefix of text found anywhere in old, the slow way.
size_t LongestByHand(const std::string& old, const std::string& text) {
    size_t found = 0, limit = std::min(old.size(), text.size());
    while (found < limit) {  // the longest found length, by halves
        const size_t tried = found + (limit - found + 1) / 2;
        if (memmem(old.data(), old.size(), text.data(), tried)) found = tried;
        else limit = tried - 1;
    }
    return found;
}

// The search starts from the bucket of a text's first bytes (2, or 3 in old copies of 16 MiB or
// more). The old copy's last suffixes are shorter than a key and sort at the end of another
// key's bucket: texts that lead there, or run past the old copy's end, must still find the
// longest match, and read nothing outside the old copy.
TEST(SuffixIndex, FindsTheLongestMatchAsAFullSearchDoes) {
    const auto Letters = [](size_t size, uint32_t seed, int letters) {
        std::mt19937 r(seed);
        std::string s(size, 'a');
        for (char& c : s) c = static_cast<char>('a' + r() % letters);
        return s;
    };
    struct Case {
        const char* what;
        std::string old;
        size_t texts;
    };
    const Case cases[] = {
        {"two bytes", "ab", 0},
        {"a key and one more byte", "aab", 0},
        {"a repeat", std::string(40, 'a') + "ab" + std::string(40, 'a'), 0},
        {"two letters", Letters(3000, 1, 2) + "ba", 200},
        {"three letters, 3-byte keys", Letters(size_t{16} << 20, 2, 3) + "ca", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SuffixIndex index(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.old.data()), c.old.size()));
        // The old copy's ends, followed by each letter, the keys just before them, and pieces of
        // the old copy with a byte changed further on.
        std::vector<std::string> texts;
        for (size_t tail = 1; tail <= 4 && tail <= c.old.size(); ++tail)
            for (const char* next : {"", "a", "b", "c", "ca", "aaaa"})
                texts.push_back(c.old.substr(c.old.size() - tail) + next);
        for (const char* text : {"bcc", "bccca", "bbb", "bba", "cab", "abab", "z", "az"}) texts.emplace_back(text);
        std::mt19937 r(7);
        for (size_t i = 0; i < c.texts; ++i) {
            std::string text = c.old.substr(r() % c.old.size(), 5 + r() % 60);
            if (text.size() > 8) text[3 + r() % (text.size() - 3)] = 'c';
            texts.push_back(text);
        }
        for (const std::string& text : texts) {
            const Match m = index.Longest(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
            const size_t expected = LongestByHand(c.old, text);
            // Shorter than a key, a match is not looked for.
            EXPECT_EQ(m.Length, expected < (c.old.size() >= (size_t{16} << 20) ? 3u : 2u) ? 0 : expected) << text;
            EXPECT_EQ(c.old.compare(m.Position, m.Length, text, 0, m.Length), 0) << text;
        }
    }
}

}  // namespace
}  // namespace mendlet::pack
