#include "sdk/yaml_parsing/YamlNode.h"

#include "sdk/yaml_parsing/YamlException.h"

#include <gtest/gtest.h>

using namespace Tallowmere::Corvexa::YamlParsing;

namespace {

TEST(YamlNode, KeepsDocumentOrderKindsAndQuoting) {
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load("b: 1\na: 'two'\nc:\nd: [x, {e: f}]\ng: ~\nb: dup\n", root));
    ASSERT_TRUE(root.IsMapping());
    ASSERT_EQ(root.Entries().size(), 6u);
    EXPECT_EQ(root.Entries()[0].Key, "b");
    EXPECT_EQ(root.Entries()[1].Key, "a");
    EXPECT_EQ(root.Find("b")->Scalar(), "1"); // the first of duplicate keys
    EXPECT_TRUE(root.Find("b")->IsPlain());
    EXPECT_FALSE(root.Find("a")->IsPlain());
    EXPECT_TRUE(root.Find("c")->IsNull());
    EXPECT_TRUE(root.Find("g")->IsNull());
    const YamlNode& d = *root.Find("d");
    ASSERT_TRUE(d.IsSequence());
    ASSERT_EQ(d.Size(), 2u);
    EXPECT_EQ(d.Items()[1].Find("e")->Scalar(), "f");
    EXPECT_EQ(d.Line(), 4);
    EXPECT_EQ(root.Find("missing"), nullptr);
}

TEST(YamlNode, AliasesCopyTheirAnchor) {
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load("a: &x {k: [1, 2]}\nb: *x\n", root));
    EXPECT_EQ(*root.Find("a"), *root.Find("b"));
    EXPECT_EQ(root.Find("b")->Find("k")->Size(), 2u);
}

// Aliases and plain texts within the budget: a few copies of a long scalar, and a long text of short entries
// (the densest kind a session text has).
TEST(YamlNode, TextsWithinTheBudgetParse) {
    std::string aliases = "b: &b " + std::string(100000, 'x') + "\n";
    for (int i = 0; i < 20; ++i)
        aliases += "k" + std::to_string(i) + ": *b\n";
    std::string entries;
    for (int i = 0; entries.size() < (std::size_t{4} << 20); ++i)
        entries += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load(aliases, root));
    EXPECT_EQ(root.Find("k19")->Scalar().size(), 100000u);
    ASSERT_TRUE(YamlNode::Load(entries, root));
    EXPECT_EQ(root.Find("k0")->Scalar(), "0");
}

TEST(YamlNode, OnlyTheFirstDocumentIsRead) {
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load("--- \na: 1\n---\nb: 2\n", root));
    EXPECT_NE(root.Find("a"), nullptr);
    EXPECT_EQ(root.Find("b"), nullptr);
    EXPECT_FALSE(YamlNode::Load("", root));
    EXPECT_TRUE(root.IsNull());
}

// Brackets in quoted values and comments are text, not nesting: the quick depth check must not count them.
TEST(YamlNode, BracketsInQuotesAndCommentsAreNotNesting) {
    const std::string many(1000, '[');
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load("a: '" + many + "'\nb: \"" + many + "\"\n# " + many + "\nc: [[[1]]]\n", root));
    EXPECT_EQ(root.Find("a")->Scalar(), many);
    EXPECT_EQ(root.Find("b")->Scalar(), many);
    EXPECT_EQ(root.Find("c")->Items()[0].Items()[0].Items()[0].Scalar(), "1");
}

// Characters the text may hold anywhere: controls (a Windows-1252 text read as Latin-1 brings C1 controls,
// U+0085 among them), a lone carriage return, line and paragraph separators and a byte order mark inside the
// text are kept in values and keys as they are, never read as line breaks or refused.
TEST(YamlNode, UnusualCharactersAreKeptAsText) {
    const std::string texts[] = {
        "\x01\x0b\x1f\x7f",
        "O\xc2\x92"
        "Brien",
        "dots\xc2\x85 and more",
        "a\rb",
        "line\xe2\x80\xa8"
        "para\xe2\x80\xa9"
        "end",
        "mark\xef\xbb\xbf"
        "inside",
        "\xc2\x80\xc2\x9f\xc2\xa0",
    };
    for (const auto& value : texts) {
        YamlNode root;
        ASSERT_TRUE(YamlNode::Load("k" + value + ": " + value + "\nnext: 'q" + value + "'\r\n", root))
            << value;
        ASSERT_EQ(root.Size(), 2u) << value;
        EXPECT_EQ(root.Entries()[0].Key, "k" + value);
        EXPECT_EQ(root.Entries()[0].Value.Scalar(), value);
        EXPECT_TRUE(root.Entries()[0].Value.IsPlain());
        EXPECT_EQ(root.Find("next")->Scalar(), "q" + value);
    }
}

TEST(YamlNode, ScalarStylesTagsAndNulls) {
    YamlNode root;
    ASSERT_TRUE(
        YamlNode::Load("a: !!str ~\nb: !\nc: Null\nd: 'null'\ne: |\n  lit\n  text\nf: >\n  fold\n  text\n"
                       "g: plain\n  multi\n\n  line\nh: \"esc\\x41\\u00e9\\n\"\n~: nullkey\n",
                       root));
    EXPECT_EQ(root.Find("a")->Scalar(), "~"); // a tag makes even "~" a text
    EXPECT_FALSE(root.Find("a")->IsPlain());
    EXPECT_TRUE(root.Find("b")->IsScalar());
    EXPECT_EQ(root.Find("b")->Scalar(), "");
    EXPECT_TRUE(root.Find("c")->IsNull());
    EXPECT_EQ(root.Find("d")->Scalar(), "null");
    EXPECT_EQ(root.Find("e")->Scalar(), "lit\ntext\n");
    EXPECT_EQ(root.Find("f")->Scalar(), "fold text\n");
    EXPECT_EQ(root.Find("g")->Scalar(), "plain multi\nline");
    EXPECT_TRUE(root.Find("g")->IsPlain());
    EXPECT_EQ(root.Find("h")->Scalar(), "escA\xc3\xa9\n");
    EXPECT_EQ(root.Find("")->Scalar(), "nullkey");
}

TEST(YamlNode, AnAnchorNamedAgainStandsForTheNewNode) {
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load("a: &x 1\nb: &x [2]\nc: *x\n", root));
    EXPECT_EQ(*root.Find("c"), *root.Find("b"));
    EXPECT_THROW(YamlNode::Load("a: &x 1\nb: &x [*x]\n", root), YamlException);
}

// Nothing after an explicit document end is read; a document without one must fill the text.
TEST(YamlNode, TextAfterTheDocument) {
    YamlNode root;
    ASSERT_TRUE(YamlNode::Load("a: 1\n...\nb: [\n}}: -", root));
    EXPECT_EQ(root.Size(), 1u);
    for (std::string text : {"- a\n- d: e\n~ f: g\n", "a\n: 1\n", "a: 1\n b: 2\n"})
        EXPECT_THROW(YamlNode::Load(text, root), YamlException) << text;
}

TEST(YamlNode, NestingUpTo500LevelsParses) {
    const auto block = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
        return s;
    };
    const auto sequence = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += std::string(2 * static_cast<std::size_t>(i), ' ') + "-\n";
        return s;
    };
    YamlNode root;
    EXPECT_TRUE(YamlNode::Load(block(500), root));
    EXPECT_TRUE(YamlNode::Load(sequence(500), root));
    EXPECT_TRUE(YamlNode::Load(std::string(499, '[') + std::string(499, ']'), root));
    EXPECT_THROW(YamlNode::Load(block(501), root), YamlException);
    EXPECT_THROW(YamlNode::Load(sequence(501), root), YamlException);
    EXPECT_THROW(YamlNode::Load(std::string(500, '[') + std::string(500, ']'), root), YamlException);
}

TEST(YamlNode, HostileTextsFail) {
    std::string billion = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 9; ++i) {
        billion += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int k = 0; k < 10; ++k)
            billion += (k ? ", *a" : "*a") + std::to_string(i - 1);
        billion += "]\n";
    }
    // Each alias of a long scalar was once charged as one node: 364 KB of text took gigabytes.
    std::string longScalar = "b: &b " + std::string(100000, 'x') + "\n";
    for (int i = 0; i < 25000; ++i)
        longScalar += "k" + std::to_string(i) + ": *b\n";
    // A billion laughs padded with a long comment, so the node count alone allows its expansion.
    const std::string paddedBillion = billion + "# " + std::string(std::size_t{2} << 20, 'p') + "\n";
    const std::string texts[] = {
        longScalar,
        paddedBillion,
        std::string(100000, '['),
        std::string(100000, '{'),
        std::string(3000, '[') + std::string(3000, ']'),
        "a: [1, 2\n",
        "a: *undefined\n",
        "a: &x [1, *x]\n",
        billion,
        "? {a: 1}\n: b\n",
        "a: 'never closed\n b: 2\n",
        std::string("a: b\0c\n", 7),
        "a: \xc3\x28\n",
        "a: \xed\xa0\x80\n",
    };
    for (const auto& text : texts) {
        YamlNode root;
        EXPECT_THROW(YamlNode::Load(text, root), YamlException) << text.substr(0, 40);
    }
}

} // namespace
