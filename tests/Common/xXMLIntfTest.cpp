/*
 * Checks the interface views that wrap TxmlNode trees. Tests build or parse a tree, wrap a node
 * with MakeXMLNode, act through the view, and often unwrap it with NativeNode to confirm that the
 * underlying tree changed. Trees are local variables declared before their views, so the nodes
 * outlive the views that refer to them.
 */
#include "Common/xXMLIntf.h"

#include "Common/xXML.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<TxmlNode> tree()
{
    // The parser puts cfg under a node named Root, so Nodes(0) of the result is cfg, with the two
    // items at 0 and 1 and other at 2.
    return LoadXMLBytes("<cfg><item Name=\"a\" on=\"1\">text</item><item Name=\"b\"/><other/></cfg>");
}

} // namespace

TEST(xXMLIntf, ViewsAreDistinctButShareTheNode)
{
    auto root = tree();
    IXMLNodePtr cfg = MakeXMLNode(root->Nodes(0));
    IXMLNodePtr v1 = cfg->GetNode(0), v2 = cfg->GetNode(0);
    // Each GetNode call wraps the node anew, so view pointers can't tell whether two views mean
    // the same node; compare NativeNode results instead.
    EXPECT_NE(v1, v2);
    EXPECT_EQ(NativeNode(v1), NativeNode(v2));
    // cfg has three children, so 3 is one past the end. The view answers null for a negative index
    // too, where TxmlNode::Nodes throws.
    EXPECT_EQ(cfg->GetNode(3), nullptr);
    EXPECT_EQ(cfg->GetNode(-1), nullptr);
    // The attribute list is kept by the view, unlike child views: asking twice gives the same
    // object.
    EXPECT_EQ(v1->GetAttr(), v1->GetAttr());
    EXPECT_EQ(v1->GetPath(), QString("Root\\cfg\\item"));
    EXPECT_EQ(v1->GetValue(), QString("text"));
    EXPECT_EQ(NativeNode(v1->GetParent()), root->Nodes(0));
    EXPECT_EQ(MakeXMLNode(root.get())->GetParent(), nullptr);

    auto *native = dynamic_cast<INativeXMLNode *>(v1.get());
    ASSERT_NE(native, nullptr);
    // Re-points the existing view from item a to item b. The lookup that follows must read the new
    // node, and it finds "Name" by "name" because case is ignored.
    native->Set_TXMLNode(cfg->GetNode(1));
    EXPECT_EQ(v1->GetValues("name"), QString("b"));
}

TEST(xXMLIntf, BooleansIntegersAndDates)
{
    auto root = tree();
    IXMLNodePtr item = MakeXMLNode(root->Nodes(0)->Nodes(0));
    EXPECT_TRUE(item->GetValueBool("on")); // "1" stored by the tree
    item->SetValueBool("flag", true);
    // Views write True and False as words, while TxmlNode::SetValueBool writes 1. The native
    // reader has to accept both forms.
    EXPECT_EQ(item->GetValues("flag"), QString("True"));
    EXPECT_TRUE(NativeNode(item)->ValueBool("flag"));
    item->SetValueBool("flag", false);
    EXPECT_EQ(item->GetValues("flag"), QString("False"));
    EXPECT_FALSE(item->GetValueBool("flag"));
    item->SetValues("flag", "2");
    EXPECT_FALSE(item->GetValueBool("flag"));
    item->SetValueInt("n", 12);
    EXPECT_EQ(item->GetValueInt("n"), 12);
    // The half day is noon and has an exact binary form, so the value survives the trip through
    // text unchanged.
    item->SetValueDate("d", 45000.5);
    EXPECT_DOUBLE_EQ(item->GetValueDate("d"), 45000.5);
    EXPECT_TRUE(item->ValueExists("D"));
    item->SetOrdValue("o", "x;y", 1);
    EXPECT_EQ(item->GetOrdValue("o", "x;y", 0), 1);
    // The value is a bit mask over the names: 3 is bit 0 for x plus bit 1 for y. The default of 0
    // would expose a failed read.
    item->SetEnumValue("e", "x;y", 3);
    EXPECT_EQ(item->GetEnumValue("e", "x;y", 0), 3u);
}

TEST(xXMLIntf, NodeListSnapshotAndLiveEnumerator)
{
    TxmlNode root;
    IXMLNodePtr r = MakeXMLNode(&root);
    INodeListPtr list = r->List("item");
    // IsEmpty looks at the tree as it is now and doesn't freeze the list, so the item added next
    // is still counted.
    EXPECT_TRUE(list->IsEmpty());
    r->Add("item");
    EXPECT_FALSE(list->IsEmpty());
    EXPECT_EQ(list->Count(), 1); // snapshot taken here
    r->Add("other");
    r->Add("ITEM");
    EXPECT_EQ(list->Count(), 1);
    EXPECT_THROW(list->GetNode(1), std::out_of_range);
    // The enumerator ignores the snapshot and walks the live children: item, ITEM, and the item
    // added during the first step, which makes three.
    auto en = list->GetEnumerator();
    EXPECT_EQ(en->GetCurrent(), nullptr);
    int seen = 0;
    while (en->MoveNext()) {
        ++seen;
        // Adding on the first step only keeps the loop finite, since a live walk would meet each
        // new item.
        if (seen == 1)
            r->Add("item");
    }
    EXPECT_EQ(seen, 3);
    EXPECT_THROW(en->GetCurrentUntyped(), std::runtime_error);
    en->Reset();
    EXPECT_TRUE(en->MoveNext());
    EXPECT_EQ(NativeNode(en->GetCurrent()), root.Nodes(0));
}

TEST(xXMLIntf, FindNodeByAttrCreatesOnce)
{
    TxmlNode root;
    IXMLNodePtr r = MakeXMLNode(&root);
    IXMLNodePtr a = r->FindNodeByAttr("key", "Name", "one", true);
    ASSERT_NE(a, nullptr);
    // The attribute value matches without regard to case, so the create flag finds the first node
    // and adds nothing.
    IXMLNodePtr b = r->FindNodeByAttr("key", "Name", "ONE", true);
    EXPECT_EQ(NativeNode(a), NativeNode(b));
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(r->FindNodeByAttr("key", "Name", "two"), nullptr);
    try {
        r->FindNodeByAttr("a\\key", "Name", "one", true);
        FAIL() << "expected an error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "not implemented");
    }
    // The refused call must leave no partly built path behind.
    EXPECT_EQ(root.Count(), 1);
    IXMLNodePtr deep = r->FindNode("x\\y", true);
    // The root was built in code and has no name, so its part of the path is empty and the path
    // starts with a backslash.
    EXPECT_EQ(deep->GetPath(), QString("\\x\\y"));
    EXPECT_EQ(NativeNode(r->FindNodeByAttrRecursive("", "Name", "one")), NativeNode(a));
    auto *wrap = dynamic_cast<TXMLNodeWrap *>(r.get());
    EXPECT_EQ(NativeNode(wrap->GetNodeByName("x")), root.Nodes(1));
    EXPECT_EQ(wrap->GetNodeByName("nothing"), nullptr);
}

TEST(xXMLIntf, AttributeList)
{
    TxmlNode node;
    IXMLNodePtr n = MakeXMLNode(&node);
    IAttributeListPtr attr = n->GetAttr();
    EXPECT_TRUE(attr->IsEmpty());
    attr->SetText("b=2\r\na=x<y");
    // A second SetText merges: b changes in place, and a, which it doesn't mention, stays second.
    attr->SetText("b=3");
    EXPECT_EQ(attr->GetText(), QString("b=\"3\" a=\"x&lt;y\""));
    EXPECT_EQ(attr->Count(), 2);
    EXPECT_EQ(attr->GetItem(1), QString("a=x<y"));
    EXPECT_EQ(attr->GetName(0), QString("b"));
    EXPECT_EQ(attr->GetItem(5), QString());
    EXPECT_EQ(attr->GetName(-1), QString());
    attr->Clear();
    EXPECT_EQ(attr->Count(), 0);
}

TEST(xXMLIntf, StructureThroughViews)
{
    TxmlNode root;
    IXMLNodePtr r = MakeXMLNode(&root);
    // The declarators run left to right, so c goes in front of the other two and the order is c,
    // a, b.
    IXMLNodePtr a = r->Add("a"), b = r->Add("b"), c = r->Insert(0);
    c->SetName("c");
    EXPECT_EQ(r->Count(), 3);
    a->Swap(c);
    EXPECT_EQ(NativeNode(r->GetNode(0)), NativeNode(a));
    EXPECT_EQ(NativeNode(r->GetNode(1)), NativeNode(c));
    TxmlNode stranger;
    // a has a parent, but the stranger isn't among that parent's children, so there is no position
    // to swap with.
    EXPECT_THROW(a->Swap(MakeXMLNode(&stranger)), std::out_of_range);
    MakeXMLNode(&stranger)->Swap(a); // no parent: nothing happens
    b->SetParent(a);
    EXPECT_EQ(a->Count(), 1);
    EXPECT_TRUE(b->IsName("B"));
    a->Delete("b");
    EXPECT_EQ(a->Count(), 0);
    c->Remove();
    EXPECT_EQ(r->Count(), 1);
    r->Delete(0);
    EXPECT_EQ(r->Count(), 0);

    auto src = tree();
    r->Assign(MakeXMLNode(src->Nodes(0)));
    EXPECT_EQ(r->GetName(), QString("cfg"));
    EXPECT_EQ(r->Count(), 3);
    // With the flag set, a child of the same name and Name value is reused, so the count stays at
    // three.
    r->CopyNode(MakeXMLNode(src->Nodes(0)->Nodes(0)), true); // reuses item Name="a"
    EXPECT_EQ(r->Count(), 3);
    r->Clear();
    EXPECT_EQ(r->Count(), 0);

    QTemporaryDir dir;
    const QString f = dir.filePath("v.xml");
    MakeXMLNode(src.get())->SaveToFile(f);
    IXMLNodePtr loaded = MakeXMLNode(&root);
    loaded->LoadFromFile(f);
    EXPECT_NE(loaded->FindNode("cfg\\item"), nullptr);
    // Merging the same file again, keyed on Name, matches both items instead of doubling them.
    loaded->AddFile(f, "Name");
    EXPECT_EQ(loaded->FindNode("cfg")->List("item")->Count(), 2);
}
