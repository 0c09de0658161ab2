// The numbers the front end reads from the host's windows: window styles,
// the types of buttons and statics, the alignment of captions, and the key
// codes of the input it sends. They are the window layer's own values
// (win/windows.h).

// Window styles.
export const WS_CHILD = 0x40000000;
export const WS_BORDER = 0x00800000;
export const WS_GROUP = 0x00020000;
export const WS_EX_CLIENTEDGE = 0x200;

// Buttons: the type is style & BS_TYPEMASK.
export const BS_TYPEMASK = 0xf;
export const BS_DEFPUSHBUTTON = 0x1;
export const BS_CHECKBOX = 0x2;
export const BS_AUTOCHECKBOX = 0x3;
export const BS_RADIOBUTTON = 0x4;
export const BS_3STATE = 0x5;
export const BS_AUTO3STATE = 0x6;
export const BS_GROUPBOX = 0x7;
export const BS_AUTORADIOBUTTON = 0x9;
export const BS_OWNERDRAW = 0xb;

// Statics: the type is style & SS_TYPEMASK.
export const SS_TYPEMASK = 0x1f;
export const SS_CENTER = 0x1;
export const SS_RIGHT = 0x2;
export const SS_NOPREFIX = 0x80;
export const SS_CENTERIMAGE = 0x200;

// Edit fields: the alignment is style & ES_ALIGNMASK (ES_LEFT is 0).
export const ES_CENTER = 0x1;
export const ES_RIGHT = 0x2;
export const ES_ALIGNMASK = ES_CENTER | ES_RIGHT;
export const ES_PASSWORD = 0x20;
export const ES_READONLY = 0x800;
export const ES_NUMBER = 0x2000;

// Scroll bars.
export const SBS_VERT = 0x1;

// The alignment of an image button's caption (its caption.align property).
export const DT_CENTER = 0x1;
export const DT_RIGHT = 0x2;
export const DT_VCENTER = 0x4;
export const DT_BOTTOM = 0x8;

// Virtual-key codes of the keys the host accepts.
export const VK_BACK = 8;
export const VK_TAB = 9;
export const VK_RETURN = 13;
export const VK_ESCAPE = 27;
export const VK_SPACE = 32;
export const VK_END = 35;
export const VK_HOME = 36;
export const VK_LEFT = 37;
export const VK_UP = 38;
export const VK_RIGHT = 39;
export const VK_DOWN = 40;
export const VK_DELETE = 46;
export const VK_A = 65;

// The browser's key names of the keys that go to the host as they are.
export const KEYS = {
  Backspace: VK_BACK, Tab: VK_TAB, Enter: VK_RETURN, Escape: VK_ESCAPE, ' ': VK_SPACE, End: VK_END, Home: VK_HOME,
  ArrowLeft: VK_LEFT, ArrowUp: VK_UP, ArrowRight: VK_RIGHT, ArrowDown: VK_DOWN, Delete: VK_DELETE,
};
