// Loaded by the classic Notebook at page start: makes the widget module "zorvex" known to
// RequireJS (the widget manager loads a model's module with require([<_model_module>])), adds
// the package's stylesheet to the page, and mends three faults of the Notebook's widget extension
// (ipywidgets 7.8) that zorvex's views run into (see mendWidgetExtension).
define(['require'], function (require) {
    'use strict';

    window.requirejs.config({
        map: {
            '*': {
                'zorvex': 'nbextensions/zorvex/index'
            }
        }
    });

    function addStylesheet() {
        if (document.getElementById('zorvex-stylesheet')) {
            return;
        }
        var link = document.createElement('link');
        link.id = 'zorvex-stylesheet';
        link.rel = 'stylesheet';
        link.type = 'text/css';
        link.href = require.toUrl('./zorvex.css');
        document.head.appendChild(link);
    }

    // ---------------------------------------------------------------- the Output widget

    // The extension's Output widget extends the ES6 classes of "@jupyter-widgets/output" with
    // Backbone's `extend`: the subclasses it makes call their ES6 base without `new` and lack its
    // static methods, so no Output widget can be made ("_deserialize_state is not a function").
    // The widget manager hands out ES6 subclasses of the same bases carrying the same methods
    // instead. Classes that work as they are (a mended extension) are kept.
    var OUTPUT_MODULE = '@jupyter-widgets/output';

    function isClassSyntax(fn) {
        return /^class\b/.test(Function.prototype.toString.call(fn));
    }

    function es6Subclass(cls) {
        var base = cls && cls.__super__ && cls.__super__.constructor;
        if (typeof cls !== 'function' || typeof base !== 'function' || base === cls ||
                isClassSyntax(cls) || !isClassSyntax(base)) {
            return cls;
        }
        var Subclass = class extends base {};
        Object.getOwnPropertyNames(cls.prototype).forEach(function (name) {
            if (name !== 'constructor') {
                Object.defineProperty(Subclass.prototype, name,
                    Object.getOwnPropertyDescriptor(cls.prototype, name));
            }
        });
        return Subclass;
    }

    function mendOutputWidget(WidgetManager) {
        var proto = WidgetManager && WidgetManager.prototype;
        if (!proto || typeof proto.loadClass !== 'function' || proto.zorvexMendsOutputWidget) {
            return;
        }
        var loadClass = proto.loadClass;
        var mended = {};
        proto.loadClass = function (className, moduleName, moduleVersion) {
            var loaded = loadClass.apply(this, arguments);
            if (moduleName !== OUTPUT_MODULE) {
                return loaded;
            }
            return Promise.resolve(loaded).then(function (cls) {
                if (!Object.prototype.hasOwnProperty.call(mended, className)) {
                    mended[className] = es6Subclass(cls);
                }
                return mended[className];
            });
        };
        proto.zorvexMendsOutputWidget = true;
    }

    // ---------------------------------------------------------------- messages to removed views

    // The extension's Lumino wrappers hand every message to their view without asking whether the
    // view is still there. A box posts a resize message to each child view it has drawn; when the
    // box's children change again before that message is delivered (a loading notice replaced by
    // the content a moment later), the removed view's message fails ("Cannot read properties of
    // null (reading 'processPhosphorMessage')"). The wrapper of a removed view now handles the
    // message alone, as later versions of the extension do.
    var LUMINO_WRAPPERS = ['JupyterPhosphorWidget', 'JupyterPhosphorPanelWidget',
        'JupyterPhosphorTabPanelWidget', 'JupyterPhosphorAccordionWidget'];

    function dropMessagesToRemovedViews(modules) {
        modules.forEach(function (module) {
            LUMINO_WRAPPERS.forEach(function (name) {
                var cls = module && module[name];
                if (typeof cls !== 'function' || cls.prototype.zorvexDropsMessagesToRemovedViews) {
                    return;
                }
                var processMessage = cls.prototype.processMessage;
                var widgetProcessMessage = Object.getPrototypeOf(cls.prototype).processMessage;
                cls.prototype.processMessage = function (msg) {
                    if (this._view === null || this._view === undefined) {
                        return widgetProcessMessage.call(this, msg);
                    }
                    return processMessage.call(this, msg);
                };
                cls.prototype.zorvexDropsMessagesToRemovedViews = true;
            });
        });
    }

    // ---------------------------------------------------------------- children of removed boxes

    // A box makes the views of its children one after the other; when the box itself is removed
    // before the last of them is ready (its children replaced again a moment later), the extension
    // still inserts that view into the box's disposed panel, which fails ("Could not add child
    // view to box"). A child view that is ready only after its box is gone is removed instead, and
    // the box waits no more for it.
    function dropChildrenOfRemovedBoxes(controls) {
        var proto = controls && controls.BoxView && controls.BoxView.prototype;
        if (!proto || proto.zorvexDropsChildrenOfRemovedBoxes) {
            return;
        }
        var createChildView = proto.create_child_view;
        proto.create_child_view = function (model, options) {
            var box = this;
            return createChildView.call(this, model, options).then(function (view) {
                if (box.pWidget && box.pWidget.isDisposed) {
                    view.remove();
                    return new Promise(function () {});
                }
                return view;
            });
        };
        proto.zorvexDropsChildrenOfRemovedBoxes = true;
    }

    // Both once the widget extension has loaded (it defines "@jupyter-widgets/base" and
    // "@jupyter-widgets/controls"). It makes its manager class known as Jupyter.WidgetManager when
    // it makes the first manager, as a kernel starts; models arrive once the kernel is connected.
    function mendWidgetExtension() {
        window.require(['nbextensions/jupyter-js-widgets/extension'], function () {
            window.require(['@jupyter-widgets/base', '@jupyter-widgets/controls', 'base/js/namespace',
                'base/js/events'], function (base, controls, Jupyter, events) {
                dropMessagesToRemovedViews([base, controls]);
                dropChildrenOfRemovedBoxes(controls);
                var mend = function () {
                    mendOutputWidget(Jupyter.WidgetManager);
                };
                mend();
                events.on('kernel_created.Kernel kernel_created.Session kernel_connected.Kernel', function () {
                    mend();
                    setTimeout(mend, 0);
                });
            });
        }, function () {
            // no widget extension: nothing to mend
        });
    }

    addStylesheet();
    mendWidgetExtension();

    return {
        load_ipython_extension: addStylesheet
    };
});
