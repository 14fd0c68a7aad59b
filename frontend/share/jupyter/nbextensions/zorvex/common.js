// What the modules of the widget module "zorvex" share: the version under which it is published,
// the defaults that name a model's module and view, and small helpers of the views.
define([], function () {
    'use strict';

    // The version under which the module is published; the kernel side names it in every model
    // (zorvex.__widgets_version__).
    var VERSION = '0.1.0';

    function moduleDefaults(modelName, viewName) {
        return {
            _model_name: modelName,
            _view_name: viewName,
            _model_module: 'zorvex',
            _view_module: 'zorvex',
            _model_module_version: VERSION,
            _view_module_version: VERSION
        };
    }

    // A model class of `Base` that adds nothing but the names of its model and view.
    function namedModel(Base, modelName, viewName) {
        return class extends Base {
            defaults() {
                return Object.assign({}, super.defaults(), moduleDefaults(modelName, viewName));
            }
        };
    }

    function element(tag, className) {
        var node = document.createElement(tag);
        if (className) {
            node.className = className;
        }
        return node;
    }

    // Tells the notebook to keep its keyboard shortcuts away from keys typed inside `node`.
    function shieldFromNotebookShortcuts(node) {
        var jupyter = window.Jupyter;
        if (jupyter && jupyter.keyboard_manager && jupyter.keyboard_manager.register_events) {
            jupyter.keyboard_manager.register_events(node);
        }
    }

    return {
        VERSION: VERSION,
        moduleDefaults: moduleDefaults,
        namedModel: namedModel,
        element: element,
        shieldFromNotebookShortcuts: shieldFromNotebookShortcuts
    };
});
