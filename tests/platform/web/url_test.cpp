// Addresses resolved against the page they stand in, as a browser does.
#include <gtest/gtest.h>

#include "platform/web/url.h"

namespace pf {
namespace {

TEST(ResolveURLTest, ResolvesAgainstThePageAsABrowserDoes) {
    struct Case {
        const char* base;
        const char* href;
        const char* expected;
    };
    // From /a/b/c.html the directory is /a/b/, so two ".." reach the root and a third stays there:
    // "../../../d.html" gives /d.html. A lone query replaces the old one and keeps the path; an
    // empty href drops the fragment. An href with its own scheme comes back unchanged, escapes
    // included. A base that is no address leaves the href as it is.
    const Case cases[] = {
        {"http://h:1/a/b.html?x=1", "c.html", "http://h:1/a/c.html"},
        {"http://h:1/a/b.html", "/c.html", "http://h:1/c.html"},
        {"http://h:1", "c.html", "http://h:1/c.html"},
        {"https://h/a/", "//cdn/x.js", "https://cdn/x.js"},
        {"http://h/a/b", "bridge://news/3", "bridge://news/3"},
        {"http://h/a/b", "bridge://%7B%22url%22%3A%22x%22%7D",
         "bridge://%7B%22url%22%3A%22x%22%7D"},
        {"http://h/a/b/c.html", "../d.html", "http://h/a/d.html"},
        {"http://h/a/b/c.html", "../../d.html", "http://h/d.html"},
        {"http://h/a/b/c.html", "../../../d.html", "http://h/d.html"},
        {"http://h/a/b/c.html", "./d.html", "http://h/a/b/d.html"},
        {"http://h/a/b/c.html", "./", "http://h/a/b/"},
        {"http://h/a/b/c.html", "..", "http://h/a/"},
        {"http://h/a/b/c.html", "x/../y/./z.html", "http://h/a/b/y/z.html"},
        {"http://h/a/b.html?x=1", "?y=2", "http://h/a/b.html?y=2"},
        {"http://h/a/b.html", "#top", "http://h/a/b.html#top"},
        {"http://h/a/b.html#old", "", "http://h/a/b.html"},
        {"bridge://news/3", "4", "bridge://news/4"},
        {"not an address", "c.html", "c.html"},
        {"", "/c.html", "/c.html"},
    };
    for (const Case& c : cases) {
        // Base and href are printed on a failure, since all cases share this one test and the loop
        // goes on past a mismatch.
        EXPECT_EQ(resolveURL(c.base, c.href), c.expected) << c.base << " + " << c.href;
    }
}

}  // namespace
}  // namespace pf
