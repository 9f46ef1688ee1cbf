// What screen readers are told about the text of the editor widgets (the preview pane's view). The
// editor component's own accessible text counts characters from the start of the document to the
// caret after every update of the view: with the caret far down a large file that is a pause at
// each scroll or caret move, whether or not anything listens. Ours finds character offsets through
// the document's index of line starts in characters, so that the cost is that of one line.
#pragma once

class QsciScintillaBase;

// Puts this program's accessible text ahead of the component's own for the editor widgets whose
// accessible objects are made from now on. Call once an editor widget exists: the component
// registers its own with the first one, and the last registered is asked first. Repeated calls do
// nothing.
void InstallViewAccessibility();

// Has the editor's current document keep its index of line starts in characters. Cheap while the
// document is empty (the index then grows as text is added, on whichever thread adds it); one walk
// over the text otherwise, and only the first time for a document.
void IndexViewCharacters(QsciScintillaBase *Editor);
