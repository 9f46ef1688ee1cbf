/*
 * Splits a MIME message held in memory into a flat list of its leaf parts, using GMime.
 * ReadMimeParts parses the message and walks its tree, and collectPart copies each leaf into plain
 * C++ strings, so nothing in the result depends on GMime objects, which are released before
 * returning.
 */
#include "Converter/HTML/MimeMessage.h"

#include <gmime/gmime.h>

#include <mutex>

namespace {

// GMime has to be initialised before other calls to it; call_once keeps this to one time even when
// several threads read messages.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string headerValue(GMimeObject *Object, const char *Name)
{
    const char *value = g_mime_object_get_header(Object, Name);
    return value ? std::string(value) : std::string();
}

void collectPart(GMimeObject *, GMimeObject *Object, gpointer Data)
{
    // Containers such as multiparts hold no content of their own and are passed over.
    if (!GMIME_IS_PART(Object))
        return;
    auto *parts = static_cast<std::vector<TMimePart> *>(Data);
    GMimePart *part = GMIME_PART(Object);
    TMimePart out;
    if (GMimeContentType *type = g_mime_object_get_content_type(Object)) {
        // This string belongs to the caller and must be freed, unlike the header and content ID
        // strings, which stay with the object.
        if (char *mime = g_mime_content_type_get_mime_type(type)) {
            out.ContentType = mime;
            g_free(mime);
        }
        out.IsText = g_mime_content_type_is_type(type, "text", "*");
    }
    if (const char *id = g_mime_object_get_content_id(Object))
        out.ContentID = id;
    out.ContentLocation = headerValue(Object, "Content-Location");
    out.IsAttachment = g_mime_part_is_attachment(part);
    if (GMimeDataWrapper *content = g_mime_part_get_content(part)) {
        GMimeStream *stream = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(content, stream);
        // The byte array belongs to the stream, so its bytes are copied out before the stream is
        // released.
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
        if (bytes && bytes->len)
            out.Data.assign(reinterpret_cast<const char *>(bytes->data), bytes->len);
        g_object_unref(stream);
    }
    if (out.IsText && GMIME_IS_TEXT_PART(Object)) {
        if (char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(Object))) {
            out.Text = text;
            g_free(text);
        } else {
            // When GMime gives no converted text, the decoded bytes stand in as they are, so Text
            // may then not be UTF-8.
            out.Text = out.Data;
        }
    }
    parts->push_back(std::move(out));
}

} // namespace

bool ReadMimeParts(const std::string &Message, std::vector<TMimePart> &Parts, std::string &Error)
{
    initGMime();
    Parts.clear();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(Message.data(), Message.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so ours can be dropped at once.
    g_object_unref(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message) {
        Error = "The file is no MIME message";
        return false;
    }
    g_mime_message_foreach(message, collectPart, &Parts);
    // Covers a message whose single body the walk did not deliver; the test for an empty list
    // keeps that body from being added twice.
    if (GMimeObject *body = g_mime_message_get_mime_part(message);
        body && GMIME_IS_PART(body) && Parts.empty())
        collectPart(nullptr, body, &Parts);
    g_object_unref(message);
    return true;
}
