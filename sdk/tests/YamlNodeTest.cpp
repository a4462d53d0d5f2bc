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

TEST(YamlNode, HostileTextsFail) {
    std::string billion = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 9; ++i) {
        billion += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int k = 0; k < 10; ++k)
            billion += (k ? ", *a" : "*a") + std::to_string(i - 1);
        billion += "]\n";
    }
    const std::string texts[] = {
        std::string(100000, '['),
        std::string(100000, '{'),
        std::string(3000, '[') + std::string(3000, ']'),
        "a: [1, 2\n",
        "a: *undefined\n",
        "a: &x [1, *x]\n",
        billion,
        "? {a: 1}\n: b\n",
    };
    for (const auto& text : texts) {
        YamlNode root;
        EXPECT_THROW(YamlNode::Load(text, root), YamlException) << text.substr(0, 40);
    }
}

} // namespace
