// A GTK 4 window with one entry, as a native Wayland client (GTK 4 takes keys through the
// compositor's input method there): Enter prints the line and ends it, as zenity's entry dialog
// does. Arguments: the window title.
imports.gi.versions.Gtk = '4.0';
const {Gio, Gtk} = imports.gi;

const title = ARGV[0] || 'GTK 4 entry';
const app = new Gtk.Application({flags: Gio.ApplicationFlags.NON_UNIQUE});
app.connect('activate', () => {
    const window = new Gtk.ApplicationWindow({application: app, title, default_width: 400});
    const entry = new Gtk.Entry();
    entry.connect('activate', () => {
        print(entry.get_text());
        app.quit();
    });
    window.set_child(entry);
    window.present();
    entry.grab_focus();
});
app.run([]);
