/*
 * Writes a tree of named streams and nested storages as one OLE compound file, using libgsf. A
 * recursive walk creates, fills and closes each child before its next sibling, and the container
 * is closed last. The first failure ends the walk and comes back as false.
 */
#include "OleTestWriter.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

namespace {

bool writeEntries(GsfOutfile *parent, const std::vector<OleTestEntry> &entries)
{
    for (const OleTestEntry &entry : entries) {
        GsfOutput *child = gsf_outfile_new_child(parent, entry.name.c_str(), entry.storage);
        if (!child)
            return false;
        bool ok = true;
        if (entry.storage)
            ok = writeEntries(GSF_OUTFILE(child), entry.children);
        else if (!entry.data.empty())
            ok = gsf_output_write(child, entry.data.size(),
                                  reinterpret_cast<const guint8 *>(entry.data.data()));
        // The close stands first in the expression so that it runs even after a failed write.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool writeOleTestFile(const std::string &path, const std::vector<OleTestEntry> &entries)
{
    gsf_init();
    GError *err = nullptr;
    GsfOutput *output = gsf_output_stdio_new(path.c_str(), &err);
    if (!output) {
        if (err)
            g_error_free(err);
        return false;
    }
    GsfOutfile *ole = gsf_outfile_msole_new(output);
    bool ok = ole && writeEntries(ole, entries);
    if (ole) {
        // Closing completes the container on disk, so it must precede the release of both objects.
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    g_object_unref(output);
    return ok;
}
