// The module is made of the logic and screen object libraries; this unit only gives
// the shared library a source of its own.
