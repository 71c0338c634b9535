// Serialisation of every kind of object, on hand-made object tables: the
// new page tree, the catalog, inherited page attributes, stream lengths,
// created catalogs and roots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "write/serialize.h"

using namespace morvel;

namespace {

// A document built by hand, analysed as the optimizer analyses it, with
// the raw input text that trailers and /Root are read from.
struct table_doc {
    testutil::doc_table table;
    document& doc = table.doc;
    std::string text;
    testutil::analysis an;

    void add(int32_t num, const std::string& body) { table.add(num, body); }
    void add_stream(int32_t num, const std::string& dict, const std::string& bytes) {
        table.add_stream(num, dict, bytes);
    }
    void set_input(const std::string& bytes) { text = bytes; }
    bool analyze() { return table.analyze(an, text).ok(); }
    int32_t nn(int32_t old_num) const { return an.nn(old_num); }
    std::vector<text_store> texts;
    std::vector<out_slot> serialize() { return serialize_objects(doc, an.tree, an.order, texts); }
};

std::string slot_bytes(const out_slot& s) {
    std::string out(s.text());
    if (s.has_data) out += std::string(s.data, s.data_len) + STREAM_TAIL;
    return out;
}

std::string obj(int32_t n, const std::string& body) {
    return std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
}

std::string ref(int32_t n) { return std::to_string(n) + " 0 R"; }


// A two-page document whose tree holds everything the writer must carry
// into the flat tree: inherited attributes on two levels, an intermediate
// node, a dangling reference and streams with wrong or missing lengths.
table_doc inherited_doc() {
    table_doc d;
    d.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /PageLabels << /Nums [0 << /S /D >>] >> >>");
    d.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] "
             "/Resources << /Font << /F1 7 0 R >> >> /Rotate 90 >>");
    d.add(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\n");
    d.add_stream(4, "<< /Length 99 >>", "BT ET");
    d.add(5, "<< /Type /Pages /Kids [6 0 R] /Count 1 /Parent 2 0 R /CropBox [0 0 300 300] >>");
    d.add(6, "<< /Type /Page /Parent 5 0 R /Resources << >> /MediaBox [0 0 100 100] "
             "/Contents 8 0 R /Annots [99 0 R] >>");
    d.add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    d.add_stream(8, "<< /Length 10 0 R >>", "q Q");
    d.add(9, "<< /Type /Outlines /Count 0 >>");
    d.add(10, "3");
    d.add_stream(11, "<< /Type /EmbeddedFile >>", "abcd");
    return d;
}

TEST(Serialize, CatalogKeepsEntriesAndNamesTheNewRoot) {
    table_doc d = inherited_doc();
    ASSERT_TRUE(d.analyze());
    auto slots = d.serialize();
    int32_t k = d.an.order.lin_num;
    EXPECT_EQ(d.nn(1), k + 1);
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(k) + 1]),
              obj(k + 1, "<< /Type /Catalog /Pages " + ref(d.nn(2)) + " /Outlines " + ref(d.nn(9)) +
                             " /PageLabels << /Nums [0 << /S /D >>] >> >>"));
    // The root holds a new node over the first page, and the last page.
    int32_t node = d.an.order.node_num(1);
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(2))]),
              obj(d.nn(2), "<< /Type /Pages /Kids [ " + ref(node) + " " + ref(d.nn(6)) + " ] /Count 2 >>"));
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(node)]),
              obj(node, "<< /Type /Pages /Kids [ " + ref(d.nn(3)) + " ] /Count 1 /Parent " + ref(d.nn(2)) + " >>"));
    EXPECT_EQ(d.nn(5), 0);  // the input's intermediate node is gone
}

TEST(Serialize, PagesReceiveInheritedAttributesAndTheirNewParent) {
    table_doc d = inherited_doc();
    ASSERT_TRUE(d.analyze());
    auto slots = d.serialize();
    std::string root = ref(d.nn(2));
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(3))]),
              obj(d.nn(3), "<< /Type /Page /Parent " + ref(d.an.order.node_num(1)) + " /Contents " + ref(d.nn(4)) +
                               "  /Resources << /Font << /F1 " + ref(d.nn(7)) +
                               " >> >> /MediaBox [0 0 612 792] /Rotate 90 >>"));
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(6))]),
              obj(d.nn(6), "<< /Type /Page /Parent " + root +
                               " /Resources << >> /MediaBox [0 0 100 100] /Contents " +
                               ref(d.nn(8)) + " /Annots [null]  /CropBox [0 0 300 300] /Rotate 90 >>"));
}

TEST(Serialize, StreamLengthsMatchTheData) {
    table_doc d = inherited_doc();
    ASSERT_TRUE(d.analyze());
    auto slots = d.serialize();
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(4))]),
              std::to_string(d.nn(4)) + " 0 obj\n<< /Length 5 >>\n\nstream\nBT ET\nendstream\nendobj\n");
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(8))]),
              std::to_string(d.nn(8)) + " 0 obj\n<< /Length " + ref(d.nn(10)) +
                  " >>\n\nstream\nq Q\nendstream\nendobj\n");
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(11))]),
              std::to_string(d.nn(11)) +
                  " 0 obj\n<< /Type /EmbeddedFile  /Length 4>>\n\nstream\nabcd\nendstream\nendobj\n");
    EXPECT_EQ(slots[static_cast<size_t>(d.nn(11))].len(), slot_bytes(slots[static_cast<size_t>(d.nn(11))]).size());
}

TEST(Serialize, MissingCatalogAndRootAreCreated) {
    // No catalog, and no Pages node: both are made up.
    table_doc d;
    d.add(1, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    d.add(2, "<< /Type /Page /MediaBox [0 0 20 20] >>");
    ASSERT_TRUE(d.analyze());
    ASSERT_EQ(d.an.tree.catalog, -1);
    ASSERT_EQ(d.an.tree.root, -1);
    auto slots = d.serialize();
    int32_t k = d.an.order.lin_num;
    int32_t root = d.an.order.root_num;
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(k) + 1]),
              obj(k + 1, "<< /Type /Catalog /Pages " + ref(root) + " >>"));
    int32_t node = d.an.order.node_num(1);
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(root)]),
              obj(root, "<< /Type /Pages /Kids [ " + ref(node) + " " + ref(d.nn(2)) + " ] /Count 2 >>"));
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(node)]),
              obj(node, "<< /Type /Pages /Kids [ " + ref(d.nn(1)) + " ] /Count 1 /Parent " + ref(root) + " >>"));
    // Pages without /Parent are given one (and nothing else: they inherit nothing).
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(2))]),
              obj(d.nn(2), "<< /Type /Page /MediaBox [0 0 20 20]  /Parent " + ref(root) + " >>"));
}

TEST(Serialize, CatalogWithoutPagesKeyGetsOneInserted) {
    // /Pages names a page directly, so the writer makes the root; a second,
    // unchosen catalog-typed record without /Pages gets the key inserted.
    table_doc d;
    d.add(1, "<< /Type /Catalog /Pages 3 0 R /Lang (en) >>");
    d.add(3, "<< /Type /Page /Parent 1 0 R >>");
    d.set_input("trailer << /Root 1 0 R >>");
    ASSERT_TRUE(d.analyze());
    ASSERT_EQ(d.an.tree.root, -1);
    auto slots = d.serialize();
    int32_t k = d.an.order.lin_num;
    int32_t root = d.an.order.root_num;
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(k) + 1]),
              obj(k + 1, "<< /Type /Catalog /Pages " + ref(root) + " /Lang (en) >>"));
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(3))]),
              obj(d.nn(3), "<< /Type /Page /Parent " + ref(root) + " >>"));

    table_doc e;
    e.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    e.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    e.add(3, "<< /Type /Page /Parent 2 0 R >>");
    e.add(4, "<< /Type /Catalog /Metadata 5 0 R >>");
    e.set_input("trailer << /Root 1 0 R >>");
    ASSERT_TRUE(e.analyze());
    auto eslots = e.serialize();
    ASSERT_GT(e.nn(4), 0);
    EXPECT_EQ(slot_bytes(eslots[static_cast<size_t>(e.nn(4))]),
              obj(e.nn(4), "<< /Type /Catalog /Metadata null  /Pages " + ref(e.nn(2)) + ">>"));
}

TEST(Serialize, ObjectWithoutBodyAndNonReferenceParent) {
    table_doc d;
    d.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    d.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    d.add(3, "<< /Type /Page /Parent null /Contents 4 0 R >>");
    d.add(4, "");
    d.set_input("trailer << /Root 1 0 R >>");
    ASSERT_TRUE(d.analyze());
    auto slots = d.serialize();
    // A /Parent that is no reference stays as written, and counts as present.
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(3))]),
              obj(d.nn(3), "<< /Type /Page /Parent null /Contents " + ref(d.nn(4)) + " >>"));
    ASSERT_GT(d.nn(4), 0);
    EXPECT_EQ(slot_bytes(slots[static_cast<size_t>(d.nn(4))]), std::to_string(d.nn(4)) + " 0 obj\n\nendobj\n");
}

}  // namespace
