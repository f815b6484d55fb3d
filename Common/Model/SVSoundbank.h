#pragma once

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNData;
class GNFileType;
class GNList;
class GNString;
class GNURL;

// One entry of the engine's catalogue of registered soundbank archives: the
// archive's path and its info dictionary, with the localized one merged
// over it. The catalogue is a process-wide list of entries, kept in the
// preferences under "SVSoundbankPreferences" as a key-value archive;
// registering an entry hands its archive to the source-wave pool under the
// bank's identifier, so that sound files inside the bank are found.
//
// User-interface thread only.
class SVSoundbank : public GNObject {
    GN_DECLARE_CLASS(SVSoundbank)
public:
    ~SVSoundbank() override;

    // "Sonavire Soundbank", "com.quintara.sonavire.soundbank", "svl"; made once.
    static GNFileType* getFileType();
    // "Tessel Soundbank", "com.quintara.tessel.soundbank", "tessel"; made once.
    static GNFileType* getInstrumentSoundbankFileType();

    // The catalogue, created empty on first use.
    static GNList* getRegisteredSoundbanks();
    // An entry of the kind the identifier's prefix selects: "com.quintara"
    // the maker's, "com.fernquist" the publisher's, any other (and null) a
    // plain one. Autoreleased.
    static SVSoundbank* createSoundbankForIdentifier(GNString* identifier);

    // "/Info.plist" of the "GNFA" archive at the path as a dictionary; null
    // when the path names no file, the file is no archive or holds none.
    static GNDictionary* readInfoDictionary(GNFilePath* filePath);
    // The same for "/<language>.lproj/Info.plist" of the current language.
    static GNDictionary* readLocalizedInfoDictionary(GNFilePath* filePath);
    static SVSoundbank* findSoundbankWithIdentifier(GNString* identifier);
    // The entry whose identifier is the one of the archive's "/Info.plist".
    static SVSoundbank* findSoundbankForArchivePath(GNFilePath* filePath);

    // Hands the entry's archive to the shared source-wave pool under its
    // identifier and posts "SVSoundbankRegisteredArchiveNotification";
    // nothing when the file is missing, has no identifier, is no archive
    // or the pool holds an archive of that identifier already.
    static void registerArchive(SVSoundbank* soundbank);

    // Adds the archive at the path to the catalogue, or reloads the entry
    // of its identifier from it. An archive that does not open or whose
    // "/Info.plist" gives no "identifier" changes nothing. Answers the
    // entry, or null.
    static SVSoundbank* addSoundbankArchive(GNFilePath* filePath);
    // The engine's reaction to opening a soundbank file: the entry of the
    // archive's identifier takes the path; an unknown archive is added.
    static SVSoundbank* openSoundbankFile(GNFilePath* filePath);
    // Removes the entry (by identity); true when it was listed.
    static bool removeSoundbank(SVSoundbank* soundbank);

    // Whether the catalogue changed since it was last saved or restored.
    static bool isCatalogueChanged();
    static void setCatalogueChanged(bool changed);
    // The catalogue as a key-value archive.
    static GNData* createCatalogueData();
    // Stores the catalogue in the shared preferences under
    // "SVSoundbankPreferences" and clears the changed flag.
    static void saveCatalogue();
    // saveCatalogue when the catalogue changed: the host's one-second timer
    // calls it, so the preferences are written at most once a second.
    static void saveCatalogueIfChanged();
    // The entries of a stored catalogue (autoreleased), or null with a log
    // line when the data are no key-value archive of a list of entries with
    // file paths and dictionaries; nothing but those classes is created.
    static GNList* decodeCatalogueData(GNData* data);
    // Replaces the catalogue with the one stored in the shared preferences
    // and registers every entry with the source-wave pool; a missing or
    // damaged value changes nothing. Answers the count of entries restored.
    static int32_t restoreCatalogue();

    // The questions of building an archive. The alert answers the index of
    // the button pressed (0 the first); the application shows it under its
    // title, tests answer by script. Without one the message is logged and
    // the last button taken.
    using AlertFunction = int32_t (*)(GNString* message, GNString* button1, GNString* button2);
    static void setAlertFunction(AlertFunction function);
    // The save panel for a file of the type: the path chosen, or null.
    // Without one nothing is chosen.
    using SavePanelFunction = GNFilePath* (*)(GNFileType* fileType);
    static void setSavePanelFunction(SavePanelFunction function);

    // Builds a soundbank archive from a folder holding an "Info.plist"
    // dictionary: asks "Going to create a public domain soundbank with name
    // <title>." ("OK", "Cancel"), asks for the archive's path with the save
    // panel and packs the folder there, leaving out "CVS" folders and files
    // whose names begin with "."; links, device files, pipes and empty files
    // are left out with a log line. A failure alerts "Creating archive
    // failed." and leaves nothing behind: a file at the chosen path stays
    // as it was. Answers the archive written, or null.
    static GNFilePath* createArchiveFromFolder(GNFilePath* folderPath);

    virtual void loadInfoFromPath(GNFilePath* filePath);
    // Null and the present path are ignored; another path reloads the info
    // and registers the archive.
    virtual void setFilePath(GNFilePath* filePath);
    virtual GNString* getVendorTitle();
    virtual GNString* getHelpText();
    // The localized "OK" while the file exists, else "not found".
    virtual GNString* getStatusDescription();
    virtual GNURL* getVendorWebSite();
    virtual GNURL* getProductWebPage();

    GNString* getTitle();
    GNString* getIdentifier();
    GNFilePath* getFilePath() const { return _filePath; }
    GNDictionary* getInfoDictionary() const { return _infoDictionary; }

    // A read entry's info holds texts, numbers, data and values, in lists and
    // dictionaries: anything else is damage (it could hold the entry itself
    // in a loop) and fails the catalogue through the coder.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNFilePath> _filePath;
    GNRef<GNDictionary> _infoDictionary;
};
