#ifndef GIOLIBRARY_H
#define GIOLIBRARY_H

// GLib's headers name struct fields "signals", Qt's keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

// The GSettings functions of GIO, loaded on first use rather than linked: GIO and the libraries it
// brings cost an idle program over a megabyte, and only the GNOME shortcut and the event sounds
// switch read or write the desktop's settings.
// Threading: instance() may be called from any thread; GSettings objects stay in the thread that
// made them.
class GioLibrary
{
public:
    // nullptr where GIO cannot be loaded; then no desktop setting can be read or written.
    static const GioLibrary* instance();

    // The schema is installed (and has the key when one is named). GSettings ends the process on
    // a schema or key it does not know: asked first.
    bool hasSchema(const char* id, const char* key = nullptr) const;

    decltype(&::g_settings_schema_source_get_default) schemaSourceGetDefault = nullptr;
    decltype(&::g_settings_schema_source_lookup) schemaSourceLookup = nullptr;
    decltype(&::g_settings_schema_has_key) schemaHasKey = nullptr;
    decltype(&::g_settings_schema_unref) schemaUnref = nullptr;
    decltype(&::g_settings_new) settingsNew = nullptr;
    decltype(&::g_settings_new_with_path) settingsNewWithPath = nullptr;
    decltype(&::g_settings_get_boolean) getBoolean = nullptr;
    decltype(&::g_settings_get_string) getString = nullptr;
    decltype(&::g_settings_get_strv) getStrv = nullptr;
    decltype(&::g_settings_set_string) setString = nullptr;
    decltype(&::g_settings_set_strv) setStrv = nullptr;
    decltype(&::g_settings_reset) reset = nullptr;
    decltype(&::g_settings_sync) sync = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;

private:
    GioLibrary() = default;
    bool load();
};

#endif // GIOLIBRARY_H
