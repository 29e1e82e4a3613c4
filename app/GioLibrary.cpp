#include "GioLibrary.h"

#include "QzelTraceModule.h"

#include <QLibrary>

const GioLibrary* GioLibrary::instance()
{
    static const GioLibrary* const loaded = [] {
        auto* library = new GioLibrary;
        if (library->load())
            return static_cast<const GioLibrary*>(library);
        delete library;
        return static_cast<const GioLibrary*>(nullptr);
    }();
    return loaded;
}

bool GioLibrary::load()
{
    // Stays loaded: GObject types cannot be unloaded.
    QLibrary library(QStringLiteral("gio-2.0"), 0);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        QzelTraceModule::staticWarning(QStringLiteral("GioLibrary"),
                                       QStringLiteral("No desktop settings: ") + library.errorString());
        return false;
    }
    const auto resolve = [&library](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        return function != nullptr;
    };
    const bool all = resolve(schemaSourceGetDefault, "g_settings_schema_source_get_default")
        && resolve(schemaSourceLookup, "g_settings_schema_source_lookup")
        && resolve(schemaHasKey, "g_settings_schema_has_key") && resolve(schemaUnref, "g_settings_schema_unref")
        && resolve(settingsNew, "g_settings_new") && resolve(settingsNewWithPath, "g_settings_new_with_path")
        && resolve(getBoolean, "g_settings_get_boolean") && resolve(getString, "g_settings_get_string")
        && resolve(getStrv, "g_settings_get_strv") && resolve(setString, "g_settings_set_string")
        && resolve(setStrv, "g_settings_set_strv") && resolve(reset, "g_settings_reset")
        && resolve(sync, "g_settings_sync") && resolve(objectUnref, "g_object_unref");
    if (!all) {
        QzelTraceModule::staticWarning(QStringLiteral("GioLibrary"),
                                       QStringLiteral("No desktop settings: ") + library.errorString());
    }
    return all;
}

bool GioLibrary::hasSchema(const char* id, const char* key) const
{
    GSettingsSchemaSource* source = schemaSourceGetDefault();
    if (!source)
        return false;
    GSettingsSchema* schema = schemaSourceLookup(source, id, TRUE);
    if (!schema)
        return false;
    const bool known = !key || schemaHasKey(schema, key);
    schemaUnref(schema);
    return known;
}
