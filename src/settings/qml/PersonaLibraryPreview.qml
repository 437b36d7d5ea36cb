import QtQuick
import Halvern.Settings

// Sample personas for reviewing the page (tools/screenshot Halvern.Settings/PersonaLibraryPreview).
PersonaLibraryPage {
    width: 640
    height: 520
    model: PersonaPreviewData.personaLibrary()
}
