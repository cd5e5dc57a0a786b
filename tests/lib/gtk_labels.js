// A GTK program beside the game, for a control step: a window of a few
// lines of text that a screen reader's flat review reads.  Title and lines
// come from the command line.
imports.gi.versions.Gtk = "4.0";
const { Gtk, GLib } = imports.gi;

const [title, ...lines] = ARGV;
const app = new Gtk.Application({ application_id: "org.example.quorvexcontrol" });
app.connect("activate", () => {
    const box = new Gtk.Box({ orientation: Gtk.Orientation.VERTICAL, spacing: 6 });
    for (const line of lines)
        box.append(new Gtk.Label({ label: line }));
    const button = new Gtk.Button({ label: "Close" });
    button.connect("clicked", () => app.quit());
    box.append(button);
    const window = new Gtk.ApplicationWindow({ application: app, title, child: box,
                                               default_width: 300, default_height: 200 });
    window.present();
    button.grab_focus();
});
app.run([]);
