// A page is only done when a browser shows it: headless Chromium renders the page of a
// release-notes file, and the test reads the document it built (its DOM, serialized).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "notehtml/notehtml.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::CrLf;
using testsupport::Scratch;

// The document as Chromium serializes it: every element but the void ones has its end
// tag, attribute values are in double quotes, "&", "<", ">" and '"' are entities.
struct Node {
    std::string tag;  // lower case; empty for a text node
    std::map<std::string, std::string> attrs;
    // Filled in text nodes; elements leave it empty and keep their words in child nodes.
    std::string text;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
};

// Replaces the entities in one pass from left to right and goes on behind each one, so the output
// is not decoded a second time: "&amp;lt;" yields "&lt;" and not "<". An ampersand that starts
// none of the entities stands as it is.
std::string Decode(std::string_view s) {
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [entity, text] : entities) {
            if (s.substr(i).starts_with(entity)) {
                out += text;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// ParseDom needs this because these elements get no end tag, so nothing would climb out of them
// again and what follows would end up inside them.
bool IsVoid(std::string_view tag) {
    for (std::string_view v : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                               "source", "track", "wbr"})
        if (tag == v) return true;
    return false;
}

// Takes over the child and returns a plain pointer to it. The pointer stays valid when children
// grows, because the vector moves the owning pointers and not the nodes.
Node* Append(Node* parent, std::unique_ptr<Node> child) {
    child->parent = parent;
    parent->children.push_back(std::move(child));
    return parent->children.back().get();
}

// Builds the tree in one pass with current as the innermost open element: a start tag adds a child
// and descends into it, an end tag climbs out, text becomes a leaf. It relies on the serialized
// form, not on pages as written, where an li may lack its end tag.
std::unique_ptr<Node> ParseDom(std::string_view html) {
    auto root = std::make_unique<Node>();
    root->tag = "#document";
    Node* current = root.get();
    auto is_name_char = [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '>' && c != '/' && c != '='; };
    std::size_t i = 0;
    while (i < html.size()) {
        // Comments have to be tried before the other "<!" forms, which end at the first ">": a ">"
        // inside a comment would cut it short and turn its rest into text.
        if (html.substr(i).starts_with("<!--")) {
            std::size_t end = html.find("-->", i);
            i = end == std::string_view::npos ? html.size() : end + 3;
        } else if (html.substr(i).starts_with("<!")) {
            std::size_t end = html.find('>', i);
            i = end == std::string_view::npos ? html.size() : end + 1;
        } else if (html.substr(i).starts_with("</")) {
            std::size_t end = html.find('>', i);
            std::string tag(html.substr(i + 2, end - i - 2));
            // Climbs to the nearest open element of that name and closes whatever is open inside
            // it as well. The loop stops before the root, so an end tag that matches nothing
            // leaves current where it was.
            for (Node* n = current; n->parent; n = n->parent) {
                if (n->tag == tag) {
                    current = n->parent;
                    break;
                }
            }
            i = end == std::string_view::npos ? html.size() : end + 1;
        } else if (html[i] == '<' && i + 1 < html.size() && std::isalpha(static_cast<unsigned char>(html[i + 1]))) {
            auto element = std::make_unique<Node>();
            ++i;
            while (i < html.size() && is_name_char(html[i])) element->tag += html[i++];
            // Blanks, slashes and other characters that cannot be in a name are stepped over
            // between attributes. An attribute without a quoted value is kept with an empty one.
            while (i < html.size() && html[i] != '>') {
                if (!is_name_char(html[i])) {
                    ++i;
                    continue;
                }
                std::string name;
                while (i < html.size() && is_name_char(html[i])) name += html[i++];
                std::string value;
                if (i < html.size() && html[i] == '=' && i + 1 < html.size() && html[i + 1] == '"') {
                    std::size_t end = html.find('"', i + 2);
                    value = Decode(html.substr(i + 2, end - i - 2));
                    i = end + 1;
                }
                element->attrs[name] = value;
            }
            ++i;
            bool is_void = IsVoid(element->tag);
            Node* added = Append(current, std::move(element));
            if (!is_void) current = added;
        } else {
            // The search starts one character on, so a "<" that opens no tag is taken as text and
            // the loop still advances.
            std::size_t end = html.find('<', i + 1);
            if (end == std::string_view::npos) end = html.size();
            auto text = std::make_unique<Node>();
            text->text = Decode(html.substr(i, end - i));
            Append(current, std::move(text));
            i = end;
        }
    }
    return root;
}

// Every node below root, in document order.
void Walk(const Node& root, const std::function<void(const Node&)>& visit) {
    // A parent is visited before its children, and root itself is not visited. Target and
    // Following depend on this order to find the first match.
    for (const auto& child : root.children) {
        visit(*child);
        Walk(*child, visit);
    }
}

std::vector<const Node*> Elements(const Node& root, std::string_view tag) {
    std::vector<const Node*> found;
    Walk(root, [&](const Node& n) {
        if (n.tag == tag) found.push_back(&n);
    });
    return found;
}

std::string Attr(const Node& n, const std::string& name) {
    auto it = n.attrs.find(name);
    return it == n.attrs.end() ? "" : it->second;
}

// Runs of white space as one blank, none at the ends.
std::string Collapsed(std::string_view s) {
    // A blank is added only behind a character that is not one. This drops the leading blanks and
    // leaves at most one at the end for the last step to remove: "  a \r\n b " gives "a b".
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The text below n, leaving out the lists nested in it.
std::string OwnText(const Node& n) {
    // The recursion passes through other elements but stops at each ul, so the item "Outline view"
    // with a nested list yields its own words without "Drag headings".
    std::string text;
    for (const auto& child : n.children) {
        if (child->tag.empty())
            text += child->text;
        else if (child->tag != "ul")
            text += OwnText(*child);
    }
    return text;
}

std::string Text(const Node& n) {
    std::string text = n.text;
    for (const auto& child : n.children) text += Text(*child);
    return text;
}

// Starts at the parent, so n never matches itself. Levels are compared from the inside out, so the
// order of tags has no effect.
const Node* NearestAncestor(const Node& n, std::initializer_list<std::string_view> tags) {
    for (const Node* a = n.parent; a; a = a->parent)
        for (std::string_view t : tags)
            if (a->tag == t) return a;
    return nullptr;
}

// A list as the reader sees it: "[item | item [nested | nested] | [list without item]]".
// The items of a list are the li and ul elements whose nearest list or item above them
// is that list, wherever the parser put other elements between.
std::string ListShape(const Node& list) {
    std::vector<std::string> parts;
    Walk(list, [&](const Node& n) {
        // An li of a nested ul has that ul as its nearest list, not this one, so it is skipped
        // here and taken by the recursive call instead. Without this test it would show up on both
        // levels.
        if ((n.tag != "li" && n.tag != "ul") || NearestAncestor(n, {"li", "ul"}) != &list) return;
        // A ul standing directly in the list, with no item around it, becomes a part of its own,
        // like "[Nested first]" in the section "Fixes ::".
        if (n.tag == "ul") {
            parts.push_back(ListShape(n));
            return;
        }
        std::string item = Collapsed(OwnText(n));
        // Lists that belong to this item follow its words; those nested deeper are left to the
        // inner calls.
        Walk(n, [&](const Node& inner) {
            if (inner.tag == "ul" && NearestAncestor(inner, {"li", "ul"}) == &n) item += " " + ListShape(inner);
        });
        parts.push_back(item);
    });
    std::string shape = "[";
    for (std::size_t k = 0; k < parts.size(); ++k) shape += (k ? " | " : "") + parts[k];
    return shape + "]";
}

// The element a link "#name" leads to: the first with that id, or the first anchor of
// that name.
const Node* Target(const Node& root, const std::string& name) {
    const Node* found = nullptr;
    Walk(root, [&](const Node& n) {
        if (!found && (Attr(n, "id") == name || (n.tag == "a" && Attr(n, "name") == name))) found = &n;
    });
    return found;
}

// The first element after n in document order with that tag.
const Node* Following(const Node& root, const Node& n, std::string_view tag) {
    // seen turns true at n, so what comes before it is passed over, while elements inside n count
    // as following it.
    bool seen = false;
    const Node* found = nullptr;
    Walk(root, [&](const Node& e) {
        if (&e == &n) seen = true;
        else if (seen && !found && e.tag == tag) found = &e;
    });
    return found;
}

// Tries the PATH entries in order and returns the first executable of that name, or "" if there is
// none or PATH is unset. An empty entry stands for the current directory.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Within single quotes the shell takes each character literally. A single quote therefore ends the
// quoting, is added escaped and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The DOM that Chromium builds from the page, serialized; its diagnostics go to log.
std::string DumpDom(const std::string& chromium, const std::string& page, const std::string& profile,
                    const std::string& log, int& status) {
    std::string command = "timeout 120 " + ShellQuoted(chromium) +
                          " --headless --disable-gpu --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --user-data-dir=" +
                          ShellQuoted(profile) + (geteuid() == 0 ? " --no-sandbox" : "") + " --dump-dom " +
                          ShellQuoted("file://" + page) + " </dev/null 2>" + ShellQuoted(log);
    std::string dom;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return dom;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) dom.append(buffer, n);
    // Waits for the command to end. The status is 0 only if it exited with 0, so a timeout shows
    // here too.
    status = pclose(pipe);
    return dom;
}

TEST(NotehtmlBrowser, ChromiumShowsTitleIndexSectionsAndNestedLists) {
    std::string chromium = FindOnPath("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not on PATH, so the page cannot be rendered (apt-get install chromium)";

    Scratch s;
    s.Enter();
    // The notes hold the awkward cases: text that looks like a tag, a continued line, a nested
    // bullet with no item above it, a section ending in a nested list, and a second block that
    // must stay off the page.
    testsupport::WriteFile("notes.txt",
                           CrLf({"Quill 3.0 for DOS:", "------------------", " This release adds an outline view.",
                                 "New features:", "-------------", "", " * Outline view with <Tab> keys & mouse",
                                 "   * Drag headings", "   * Fold sections", " * Faster start", "   continued text",
                                 "Fixes ::", "   * Nested first", " * Printing <b>", "   * Margins",
                                 "Known problems", " * None & nothing", "Quill 2.0", "Old", " * Old note"}));
    platform::Host host;
    std::string out;
    host.captured_out = &out;
    ASSERT_EQ(notehtml::RunNotehtml({"notes.txt", "page.html"}, host), 0) << out;

    int status = 0;
    std::string dom = DumpDom(chromium, s.Path("page.html"), s.Path("profile"), s.Path("chromium.log"), status);
    ASSERT_EQ(status, 0) << "chromium failed:\n" << testsupport::ReadFile(s.Path("chromium.log"));
    ASSERT_NE(dom.find("<body"), std::string::npos) << dom;
    std::unique_ptr<Node> doc = ParseDom(dom);

    auto titles = Elements(*doc, "title");
    ASSERT_EQ(titles.size(), 1u) << dom;
    EXPECT_EQ(Text(*titles[0]), "Quill 3.0 for DOS");
    auto h1 = Elements(*doc, "h1");
    ASSERT_EQ(h1.size(), 1u) << dom;
    EXPECT_EQ(Text(*h1[0]), "Quill 3.0 for DOS");

    // The index: one list of links to the sections, each leading to the anchor of its
    // section, whose h2 shows the heading as written and stands in no other list.
    const Node* index = Following(*doc, *h1[0], "ul");
    ASSERT_NE(index, nullptr) << dom;
    EXPECT_EQ(ListShape(*index), "[New features | Fixes | Known problems]");
    // The "#" test leaves out the footer's link, which leads to another page.
    std::vector<const Node*> links;
    for (const Node* a : Elements(*doc, "a"))
        if (Attr(*a, "href").starts_with("#")) links.push_back(a);
    struct Section {
        std::string heading;
        std::string list;
    } sections[] = {
        {"New features:", "[Outline view with <Tab> keys & mouse [Drag headings | Fold sections] | Faster start continued text]"},
        {"Fixes ::", "[[Nested first] | Printing <b> [Margins]]"},
        {"Known problems", "[None & nothing]"},
    };
    ASSERT_EQ(links.size(), std::size(sections)) << dom;
    for (std::size_t k = 0; k < links.size(); ++k) {
        std::string name = "Sec" + std::to_string(k + 1);
        EXPECT_EQ(Attr(*links[k], "href"), "#" + name);
        EXPECT_EQ(NearestAncestor(*links[k], {"ul"}), index) << name;
        const Node* target = Target(*doc, name);
        ASSERT_NE(target, nullptr) << name << "\n" << dom;
        // The anchor is written without an end tag, so the browser puts the heading inside it;
        // that is why the h2 is looked for below the target.
        auto h2 = Elements(*target, "h2");
        ASSERT_FALSE(h2.empty()) << name << "\n" << dom;
        EXPECT_EQ(Text(*h2[0]), sections[k].heading) << name;
        // A section that left one of its lists open would draw the next heading into that list.
        EXPECT_EQ(NearestAncestor(*h2[0], {"ul", "li"}), nullptr) << name << " stands inside a list\n" << dom;
        const Node* list = Following(*doc, *h2[0], "ul");
        ASSERT_NE(list, nullptr) << name;
        EXPECT_EQ(ListShape(*list), sections[k].list) << name;
    }

    // Escaped notes are text, not markup; the next block is not on the page.
    EXPECT_TRUE(Elements(*doc, "tab").empty()) << dom;
    EXPECT_TRUE(Elements(*doc, "b").empty()) << dom;
    EXPECT_EQ(Text(*doc).find("Old"), std::string::npos) << dom;

    // The footer's link back to the home page, outside every list.
    const Node* home = nullptr;
    for (const Node* a : Elements(*doc, "a"))
        if (Attr(*a, "href") == "../quill.html") home = a;
    ASSERT_NE(home, nullptr) << dom;
    EXPECT_EQ(Text(*home), "Quill Home Page");
    // Fails if the last section's list is still open when the footer begins.
    EXPECT_EQ(NearestAncestor(*home, {"ul", "li"}), nullptr) << dom;
}

}  // namespace
