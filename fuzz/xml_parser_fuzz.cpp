// libFuzzer target: the lenient XML reader must accept any bytes, and the tree it builds must survive
// decoding, searching, copying and writing.
#include "Common/xXML.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TxmlParser parser;
    parser.LoadFromBytes(reinterpret_cast<const char *>(data), size);
    TxmlNode *root = parser.Root();

    const QByteArray untouched = root->SaveToBytes();

    // Decode every node, the way readers of values do.
    std::vector<TxmlNode *> stack{root};
    while (!stack.empty()) {
        TxmlNode *n = stack.back();
        stack.pop_back();
        n->Prepare();
        for (TxmlNode *c : *n)
            stack.push_back(c);
    }
    root->FindNode("zz", fnRecursive);
    root->List("a", true);

    TxmlNode copy;
    copy.Assign(root);
    copy.Merge(root, "id");
    const QByteArray written = copy.SaveToBytes();

    // What the writer produced reads back without trouble too.
    TxmlParser again;
    again.LoadFromBytes(written);
    (void)again.Root()->SaveToBytes();
    (void)untouched;
    return 0;
}
